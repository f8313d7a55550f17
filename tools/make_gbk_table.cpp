// Writes the game's UTF-8 to GBK table, taken from the build machine's
// iconv: every character of the Basic Multilingual Plane that GBK has, as
// runs of consecutive code points and their GBK values. The game itself
// then needs no converter (a static build cannot load iconv's GBK module,
// and some systems have none).
//
// Usage: make_gbk_table OUTPUT
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Run {
    std::uint32_t first = 0, count = 0, index = 0;
};

// `cp` in UTF-8; only BMP code points are asked for.
std::string utf8(std::uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | cp >> 6);
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | cp >> 12);
        s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// The GBK bytes of `cp`, or none when GBK lacks it.
std::string gbk(iconv_t cd, std::uint32_t cp) {
    std::string in = utf8(cp);
    char buffer[16];
    char* src = in.data();
    size_t src_left = in.size();
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) || src_left != 0) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        return {};
    }
    return std::string(buffer, static_cast<size_t>(dst - buffer));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    const iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
        std::fprintf(stderr, "make_gbk_table: no UTF-8 to GBK converter: %s\n",
                     std::strerror(errno));
        return 1;
    }
    std::vector<Run> runs;
    std::vector<std::uint16_t> values;
    for (std::uint32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;  // no characters of their own
        const std::string bytes = gbk(cd, cp);
        if (bytes.empty()) continue;
        const auto b0 = static_cast<unsigned char>(bytes[0]);
        std::uint16_t value = 0;
        if (bytes.size() == 1 && b0 >= 0x80) {
            value = b0;  // glibc's euro, 0x80
        } else if (bytes.size() == 2 && b0 >= 0x81) {
            value = static_cast<std::uint16_t>(b0 << 8 | static_cast<unsigned char>(bytes[1]));
        } else {
            // The game's reading of the table (one byte below 0x100, else a
            // lead byte and a trail byte) could not hold it.
            std::fprintf(stderr, "make_gbk_table: U+%04X has an unexpected GBK form\n",
                         static_cast<unsigned>(cp));
            iconv_close(cd);
            return 1;
        }
        if (runs.empty() || runs.back().first + runs.back().count != cp)
            runs.push_back({cp, 0, static_cast<std::uint32_t>(values.size())});
        ++runs.back().count;
        values.push_back(value);
    }
    iconv_close(cd);
    // A converter that is GB2312 under another name lacks most of these.
    for (std::uint32_t cp = 0x4E00; cp <= 0x9FA5; ++cp) {
        bool found = false;
        for (const Run& r : runs) found = found || (cp >= r.first && cp - r.first < r.count);
        if (!found) {
            std::fprintf(stderr, "make_gbk_table: the converter lacks U+%04X: not GBK\n",
                         static_cast<unsigned>(cp));
            return 1;
        }
    }

    std::ofstream out(argv[1], std::ios::binary);
    out << "// The UTF-8 to GBK table, written by tools/make_gbk_table from iconv's GBK.\n"
           "// "
        << values.size() << " characters in " << runs.size()
        << " runs: a run's code points are consecutive, their\n"
           "// GBK values kGbkValues[index] onwards; a value below 0x100 is one byte.\n"
           "constexpr GbkRun kGbkRuns[] = {\n";
    char line[64];
    for (const Run& r : runs) {
        std::snprintf(line, sizeof line, "    {0x%04X, %u, %u},\n", static_cast<unsigned>(r.first),
                      static_cast<unsigned>(r.count), static_cast<unsigned>(r.index));
        out << line;
    }
    out << "};\nconstexpr std::uint16_t kGbkValues[] = {\n";
    for (size_t i = 0; i < values.size(); ++i) {
        std::snprintf(line, sizeof line, "%s0x%04X,", i % 10 == 0 ? "    " : " ",
                      static_cast<unsigned>(values[i]));
        out << line << (i % 10 == 9 || i + 1 == values.size() ? "\n" : "");
    }
    out << "};\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_gbk_table: cannot write %s\n", argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
