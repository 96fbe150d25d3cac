// Blank normalisation and recognition of tokens. Both work on the 90-character
// work text; every blank removed and every token cut moves the rest of the text
// one or more places to the front.
#include "formula/scanner.h"

#include "text/fixed_text.h"

namespace tarnex::formula {
namespace {

using text::IsDigit;
using text::Part;
using text::View;

constexpr int kLength = static_cast<int>(kWorkTextLength);

// The character at a one-based position; '\0' (no character) outside the text.
char At(const WorkText& work, int position) {
  if (position < 1 || position > kLength) return '\0';
  return work[static_cast<std::size_t>(position - 1)];
}

bool BeginsWith(std::string_view rest, Token t) {
  const std::string_view spelling = Spelling(t);
  // The first character settles most comparisons.
  if (!spelling.empty() && (rest.empty() || rest.front() != spelling.front())) return false;
  return rest.size() >= spelling.size() && rest.substr(0, spelling.size()) == spelling;
}

bool BeginsWithOpener(std::string_view rest) {
  for (int t = static_cast<int>(Token::kIndexRef); t <= static_cast<int>(Token::kOpen); ++t) {
    if (BeginsWith(rest, static_cast<Token>(t))) return true;
  }
  return false;
}

bool EndsOperand(char c) { return IsDigit(c) || c == ']' || c == '.'; }

// Does an operand begin right after the blank at position p? A sign counts as
// part of an operand when a digit, a point or an opener follows it.
bool BeginsOperandAfter(const WorkText& work, int p) {
  const char c2 = At(work, p + 1);
  if (c2 == '+' || c2 == '-') {
    const char c3 = At(work, p + 2);
    return IsDigit(c3) || c3 == '.' || BeginsWithOpener(Part(View(work), p + 2, kLength));
  }
  return IsDigit(c2) || c2 == '.' || BeginsWithOpener(Part(View(work), p + 1, kLength));
}

// The sign rule: "+" and "-" are the sign of a literal at the start of an
// operand, that is on an empty stack or after "^", "e" or an opener.
bool ReadsAsSign(std::optional<Token> top) {
  if (!top) return true;
  return *top == Token::kPower || *top == Token::kExponent || IsOpener(*top);
}

bool EndsLiteral(char c) {
  for (int t = static_cast<int>(Token::kComma); t <= static_cast<int>(Token::kClose); ++t) {
    if (c == Spelling(static_cast<Token>(t))[0]) return true;
  }
  return false;
}

}  // namespace

void NormaliseBlanks(WorkText& work) {
  for (;;) {
    const int p = text::TextFind(View(work), " ");
    if (p == 0 || p > text::LENTRM(View(work))) return;
    if (EndsOperand(At(work, p - 1)) && BeginsOperandAfter(work, p)) {
      work[static_cast<std::size_t>(p - 1)] = ',';  // two operands: two expressions
    } else {
      text::TextAssign(work, {Part(View(work), 1, p - 1), Part(View(work), p + 1, kLength), " "});
    }
  }
}

Recognised Recognise(const WorkText& work, std::optional<Token> top) {
  const std::string_view front = View(work);
  // From the top down, so that "exp[" wins over "e".
  for (int t = static_cast<int>(Token::kOpen); t >= static_cast<int>(Token::kComma); --t) {
    const Token token = static_cast<Token>(t);
    if (!BeginsWith(front, token)) continue;
    if ((token == Token::kPlus || token == Token::kMinus) && ReadsAsSign(top)) continue;
    return {token, static_cast<int>(Spelling(token).size())};
  }
  // A literal runs up to the next character that is a token of length one
  // (",", an operator or "]"); its first character may be a sign.
  const int last = text::LENTRM(front);
  for (int p = 2; p <= last; ++p) {
    if (EndsLiteral(At(work, p))) return {Token::kOperand, p - 1};
  }
  return {Token::kOperand, last};
}

void Cut(WorkText& work, int length) {
  text::TextAssign(work, {Part(View(work), length + 1, kLength)});
}

}  // namespace tarnex::formula
