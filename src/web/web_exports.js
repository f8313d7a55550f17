
// Beside createGame, for the page: the key its unfinished game is kept
// under in localStorage (a page may pass another as journalKey).
export const JOURNAL_KEY = "qingqiong.journal";
