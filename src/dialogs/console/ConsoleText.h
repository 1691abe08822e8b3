// Text handling of the console dialogs: ANSI texts to and from the terminal's UTF-8, button
// choices typed by their key letter, wrapping for the licence pager and the progress line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx::console {

// An ANSI (Windows-1252) text as the terminal shows it: UTF-8, every line break (CR LF, CR or LF)
// as LF, tabs kept, other control characters (which could drive the terminal) as "?".
std::string ToTerminal(std::string_view ansi);
// What the user typed (UTF-8) as an ANSI text; nothing when a character has no place in the code
// page. Input that is not valid UTF-8 is taken as ANSI bytes already.
std::optional<std::string> FromTerminal(std::string_view typed);

// A button the user picks by typing its key (or its whole label, or its number).
struct Choice {
  std::string label;                  // without "&" accelerator marks
  char key = 0;                       // lower-case letter or digit
  size_t keyPos = std::string::npos;  // where the key stands in label; npos for a number key
};

// Keys from the "&" accelerators or the first letters; when two buttons would share a key (or
// a label has no letter) every button is numbered from 1 instead.
std::vector<Choice> MakeChoices(const std::vector<std::string>& labels);
// "[Y]es / [N]o (Enter: Yes): " (ANSI; the caller converts it for the terminal).
std::string ChoicePrompt(const std::vector<Choice>& choices, std::optional<size_t> defaultIndex);
// The choice that the typed line picks: its key, its label or its number (without regard to
// case); an empty line picks the default. Nothing when the line picks none.
std::optional<size_t> MatchChoice(const std::vector<Choice>& choices, std::string_view typed,
                                  std::optional<size_t> defaultIndex);

// The text's lines, long ones wrapped at a blank (or cut) to at most width characters.
std::vector<std::string> WrapText(std::string_view text, size_t width);
// The path cut to at most width characters, keeping its start and its file name around "...".
std::string ShortenPath(const std::string& path, size_t width);
// "[#########-----------]  45%  C:\...\file.dll" in fewer than width columns.
std::string ProgressLine(int percent, const std::string& label, int width);

}  // namespace kx::console
