// The record of finished games in a file beside the journal
// (record.txt), changed under a lock file of its own (record.lock).
#pragma once

#include <string>

#include "app/journal_file.h"
#include "app/record.h"

class FileRecord final : public RecordStore {
  public:
    explicit FileRecord(const JournalPlace& place) : place_(place) {}
    bool lock(std::string& why) override;
    void unlock() override;
    FileRead read(std::string& text, std::string& why) override;
    bool append(const std::string& line, std::string& why) override;
    bool replace(const std::string& text, std::string& why) override;

  private:
    const JournalPlace& place_;
    long long lock_ = -1;
};
