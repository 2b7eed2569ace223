// Names come from the archive, which nobody vouches for: a name that holds
// control characters would drive the reader's terminal (clear the screen,
// set the window title, move the cursor to forge a line). Output for people
// shows each control character as \xHH, its code in two hexadecimal digits:
// C0 (U+0000 to U+001F), DEL (U+007F) and C1 (U+0080 to U+009F, which a
// UTF-8 terminal obeys too). A backslash stays single, so that folder
// separators read as they are stored, except where what follows it would
// read as an escape: before an x, another backslash or a control character
// it is doubled. In a path that the tool prints (where extract wrote a
// member) each name is printed on its own: none of them holds a separator,
// so the path's backslashes stay single. `list --json` shows the same
// characters with JSON's own escapes, and name_bytes gives the stored bytes.
//
// One rule for both tools, over their one kind of text, UTF-8: Printable
// splits it into characters and hands them to EscapedText; a byte that
// begins no character (a Linux path may hold any) is shown by its value.
#pragma once

#include <stddef.h>

#include <string>

bool IsControlCharacter(char32_t code);

class EscapedText
{
  public:
    // One character: the bytes that stand for it in the text, and its code.
    void Add(const char *bytes, size_t size, char32_t code);
    // A byte that begins no character of the text, shown by its value.
    void AddStray(unsigned char byte);
    std::string Finish();

  private:
    void SettleBackslash(bool beforeEscape);
    std::string text_;
    bool backslashPending_ = false;
};
