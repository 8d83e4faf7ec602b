/*
 * Reads question-and-answer pairs out of free text, one line at a time. parse_card_pairs splits
 * the text on LF and feeds each line to a Reader, a state machine with three states: outside a
 * question, in a question's text, and in its answer. question_of and answer_of recognise labels by
 * stripping leading Markdown marks and then matching with after_label. A pair is emitted only when
 * a question closes with a non-blank question and answer. Everything else, including lines outside
 * any question, is kept as a block in unparsed.
 */
#include "cards/card_pairs.h"

#include <optional>

#include "text/unicode.h"

namespace orvane::cards {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Drops Markdown emphasis and heading marks around a label: "**Q1:**",
// "### Q1:", "- Answer:".
std::string_view strip_marks(std::string_view line) {
  // The line is trimmed again after each mark is removed, so "- Answer:" and "### Q2." both reduce
  // to their label. A line made only of marks becomes empty.
  line = text::trim(line);
  while (!line.empty() && (line.front() == '*' || line.front() == '#' || line.front() == '_' ||
                           line.front() == '-')) {
    line.remove_prefix(1);
    line = text::trim_start(line);
  }
  return line;
}

// The text after a label when `line` opens with it: `letters` (ASCII, any
// case), optional digits, then ':' (or '.' or ')' after digits), with the
// emphasis that closes the label skipped.
std::optional<std::string_view> after_label(std::string_view line, std::string_view letters,
                                            bool digits_required) {
  // ascii_lower makes the prefix match in any case. The letters passed in are lowercase.
  if (line.size() < letters.size() ||
      text::ascii_lower(line.substr(0, letters.size())) != letters) {
    return std::nullopt;
  }
  std::size_t at = letters.size();
  const std::size_t digits_from = at;
  while (at < line.size() && is_digit(line[at])) ++at;
  const bool has_digits = at > digits_from;
  // Required digits keep "Q: no" and "Quantum: no" from being questions, because the character
  // after "q" must be a digit.
  if (digits_required && !has_digits) return std::nullopt;
  while (at < line.size() && line[at] == ' ') ++at;
  if (at >= line.size()) return std::nullopt;
  const char mark = line[at];
  // "." and ")" count only after digits, so "Q2. Second" and "Q2) Why?" are questions. "Answers
  // vary." fails here because "s" is not a mark.
  if (!(mark == ':' || (has_digits && (mark == '.' || mark == ')')))) return std::nullopt;
  ++at;
  while (at < line.size() && (line[at] == '*' || line[at] == '_')) ++at;
  return text::trim(line.substr(at));
}

std::optional<std::string_view> question_of(std::string_view line) {
  return after_label(strip_marks(line), "q", true);
}

std::optional<std::string_view> answer_of(std::string_view line) {
  const std::string_view stripped = strip_marks(line);
  // The long label is tried first. The short "a" needs a number, so a line such as "A: x" is not
  // an answer but "A1: x" is.
  if (auto answer = after_label(stripped, "answer", false)) return answer;
  return after_label(stripped, "a", true);
}

void append_line(std::string& block, std::string_view line) {
  if (!block.empty()) block += '\n';
  block += line;
}

class Reader {
 public:
  void line(std::string_view raw) {
    // Trimming the end also drops the CR of a CR LF line, since the text is split on LF only.
    const std::string_view line = text::trim_end(raw);
    // A question line always opens a new block. finish() first closes any open question, even one
    // still without an answer, and any stray block.
    if (auto question = question_of(line)) {
      finish();
      in_question_ = true;
      question_ = std::string(*question);
      // raw_ keeps the lines as written, labels included, so an unpaired question is reported the
      // way it appeared.
      raw_ = std::string(text::trim(line));
      return;
    }
    // Before the answer starts, a blank line does not close the question, and other lines extend
    // it. So "Q1: Lonely question" followed by a blank line stays open until the next question or
    // the end of the text.
    if (in_question_ && !in_answer_) {
      if (auto answer = answer_of(line)) {
        in_answer_ = true;
        answer_ = std::string(*answer);
        append_line(raw_, text::trim(line));
      } else if (!text::trim(line).empty()) {
        append_line(question_, text::trim(line));
        append_line(raw_, text::trim(line));
      }
      return;
    }
    if (in_answer_) {
      // A blank line ends the answer and closes the pair. Lines after it that carry no label
      // become stray text.
      if (text::trim(line).empty()) {
        finish();
      } else {
        append_line(answer_, text::trim(line));
        append_line(raw_, text::trim(line));
      }
      return;
    }
    // Outside any question: a blank line closes a stray block.
    if (text::trim(line).empty()) {
      flush_stray();
    } else {
      append_line(stray_, text::trim(line));
    }
  }

  // Closes an open question and a last stray block, since the text need not end with a blank line.
  ParsedPairs done() {
    finish();
    flush_stray();
    return std::move(out_);
  }

 private:
  void finish() {
    // Stray lines are flushed before the question's outcome, which keeps unparsed in text order.
    flush_stray();
    if (!in_question_) return;
    // A question with no answer line, or with a blank question or answer, goes to unparsed as
    // raw_. For example, "Q2: Empty\nAnswer:" has an empty answer and is kept as those two lines.
    if (in_answer_ && !text::trim(question_).empty() && !text::trim(answer_).empty()) {
      out_.pairs.push_back({question_, answer_});
    } else {
      out_.unparsed.push_back(raw_);
    }
    in_question_ = in_answer_ = false;
    question_.clear();
    answer_.clear();
    raw_.clear();
  }

  void flush_stray() {
    // The clear() after the move leaves stray_ empty, whatever the moved-from string holds.
    if (!stray_.empty()) out_.unparsed.push_back(std::move(stray_));
    stray_.clear();
  }

  ParsedPairs out_;
  bool in_question_ = false;
  bool in_answer_ = false;
  std::string question_;
  std::string answer_;
  std::string raw_;    // the question's lines as written, for when it makes no pair
  std::string stray_;  // lines outside any question
};

}  // namespace

ParsedPairs parse_card_pairs(std::string_view text) {
  Reader reader;
  std::size_t start = 0;
  // Using <= also handles the piece after the last LF, even when it is empty. Empty text becomes
  // one blank line, which adds nothing.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    reader.line(text.substr(start, end - start));
    start = end + 1;
  }
  return reader.done();
}

}  // namespace orvane::cards
