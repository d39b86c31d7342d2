// Annotations: the project's free-text notes on guest addresses, read from the per-executable CSV
// file "annotations/<exe name>_annotations.csv", looked up by the code generator and written into
// the generated C as comments in front of functions and instructions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Zandrel {

class AnnotationTable {
  public:
    // Adds the notes of the file (a later line for an address replaces an earlier one). False when
    // the file cannot be opened; otherwise true exactly when the table holds at least one note.
    bool load(const char* path);

    // The note of the address, or an empty string. Notes are stored comment-safe (see
    // note_comment_text), so the text can be pasted between "/*" and "*/" as it stands.
    const std::string& lookup(std::uint32_t address) const;

    std::size_t size() const { return notes.size(); }

  private:
    std::unordered_map<std::uint32_t, std::string> notes;
    static const std::string empty_;
};

// A note made safe inside a C block comment: "*/" and "/*" are broken up by a blank and control
// characters other than tab become blanks, so no note can end the comment or open a nested one.
// Idempotent: an already safe text comes back unchanged.
std::string note_comment_text(std::string_view note);

// The note line the generator writes: indent + "/* [NOTE] <note> */\n", with the note made safe.
std::string note_comment_line(std::string_view indent, std::string_view note);

}  // namespace Zandrel
