// The three operations every document reader uses to build its text: one
// growing buffer in which paragraphs are separated by exactly one empty line
// and words by single spaces.
//
// White space is the Unicode White_Space set. All functions are pure apart
// from the buffer they are given, and safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace orvane::ingest {

// Removes trailing white space from every line (a carriage return included)
// and white space around the whole text; indentation and empty lines inside
// the text stay.
std::string normalize_extracted_text(std::string_view text);

// Ends the current paragraph: trailing white space goes, and two line feeds
// follow unless the buffer is empty, so paragraph ends never pile up and no
// break is put at the start.
void end_paragraph(std::string& buffer);

// Appends the words of text joined by single spaces, with one space before
// them when the buffer does not already end in white space. Text without
// words leaves the buffer unchanged.
void append_words(std::string& buffer, std::string_view text);

}  // namespace orvane::ingest
