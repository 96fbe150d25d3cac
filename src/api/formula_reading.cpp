// The formula reader: the evaluator's pass over a formula, with rendered texts in
// place of values. Kept between calls: nothing.
#include "api/formula_reading.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <optional>
#include <span>
#include <string_view>

#include "ground/codes.h"
#include "tarnex/fit.h"
#include "tarnex/formula.h"
#include "text/case.h"

namespace tarnex::api {
namespace {

constexpr std::size_t kWorkLength = 90;  // the formula and 10 blanks

enum Token : int16_t {
  kComma = 0, kTimes = 1, kDivide = 2, kPlus = 3, kMinus = 4, kPower = 5, kExponent = 6,
  kClose = 7, kIndexRef = 8, kParameterRef = 9, kAbscissaRef = 10, kTableRef = 11,
  kFirstFunction = 12, kOpen = 21, kOperand = 22,
};
constexpr std::array<std::string_view, 22> kSpellings = {
    ",", "*", "/", "+", "-", "^", "e", "]", "i[", "p[", "asig[", "y[", "log[", "exp[",
    "log10[", "sin[", "cos[", "tan[", "asin[", "acos[", "atan[", "["};
static_assert(std::size(kSpellings) == kOpen + 1);

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsBinary(int token) { return token >= kTimes && token <= kExponent; }
constexpr bool IsOpener(int token) { return token >= kIndexRef && token <= kOpen; }
constexpr bool IsReference(int token) { return token >= kIndexRef && token <= kTableRef; }

std::size_t TrimmedLength(std::string_view text) {
  std::size_t length = text.size();
  while (length > 0 && text[length - 1] == ' ') --length;
  return length;
}

bool StartsWithOpener(std::string_view text, std::size_t at) {
  for (int token = kIndexRef; token <= kOpen; ++token) {
    const std::string_view spelling = kSpellings[static_cast<std::size_t>(token)];
    if (text.substr(std::min(at, text.size())).starts_with(spelling)) return true;
  }
  return false;
}

// A blank between two operands becomes ","; every other inner blank goes.
void NormaliseBlanks(std::string& work) {
  for (;;) {
    const std::size_t blank = work.find(' ');
    if (blank == std::string::npos || blank + 1 > TrimmedLength(work)) return;
    const char before = blank > 0 ? work[blank - 1] : '\0';
    const char after = blank + 1 < work.size() ? work[blank + 1] : ' ';
    const char next = blank + 2 < work.size() ? work[blank + 2] : ' ';
    const bool operand_ends = IsDigit(before) || before == ']' || before == '.';
    bool operand_begins = false;
    std::size_t rest = blank + 1;
    if (after == '+' || after == '-') {
      operand_begins = IsDigit(next) || next == '.';
      rest = blank + 2;
    } else {
      operand_begins = IsDigit(after) || after == '.';
    }
    operand_begins = operand_begins || StartsWithOpener(work, rest);
    if (operand_ends && operand_begins) {
      work[blank] = ',';
    } else {
      work.erase(blank, 1);
      work.push_back(' ');
    }
  }
}

// What the literal converter makes of a literal: its value, or nothing when it
// rejects the text. Signs and blanks before a digit run are passed over there;
// a leading "-" alone gives the sign.
std::optional<double> DigitRun(std::string_view run, bool fraction) {
  std::size_t i = 0;
  bool negative = false;
  while (i < run.size() && (run[i] == '+' || run[i] == '-' || run[i] == ' ')) {
    if (run[i] != ' ') negative = run[i] == '-';
    ++i;
  }
  double value = 0.0;
  double scale = 1.0;
  bool nonzero = false;
  for (; i < run.size(); ++i) {
    if (!IsDigit(run[i])) return std::nullopt;
    const int digit = run[i] - '0';
    nonzero = nonzero || digit != 0;
    if (fraction) {
      scale /= 10.0;
      value += digit * scale;
    } else {
      value = value * 10.0 + digit;
    }
  }
  if (fraction && negative && nonzero) return std::nullopt;
  return value;
}

std::optional<double> LiteralValue(std::string_view literal) {
  double sign = 1.0;
  if (!literal.empty() && literal.front() == '-') {
    sign = -1.0;
    literal.remove_prefix(1);
  }
  literal = literal.substr(0, TrimmedLength(literal));
  if (literal.empty()) return std::nullopt;
  const std::size_t point = literal.find('.');
  const std::optional<double> whole = DigitRun(literal.substr(0, point), false);
  if (!whole) return std::nullopt;
  double fraction = 0.0;
  if (point != std::string_view::npos) {
    const std::optional<double> digits = DigitRun(literal.substr(point + 1), true);
    if (!digits) return std::nullopt;
    fraction = *digits;
  }
  return sign * (*whole + fraction);
}

struct Node {
  std::string text;
  bool supplied = true;               // false: holds a value the formula did not supply
  std::optional<double> constant;     // the value, when it is a literal
};

// Removes one pair of round brackets that encloses the whole text.
std::string WithoutOuterBrackets(const std::string& text) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return text;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')' && --depth == 0 && i + 1 < text.size()) return text;
  }
  return text.substr(1, text.size() - 2);
}

class Reader {
 public:
  explicit Reader(FormulaStructure& out) : out_(out) {
    values_.assign(101, Node{"?", false, std::nullopt});
  }

  void Read(std::string work) {
    if (TrimmedLength(work) == 0) return;
    NormaliseBlanks(work);
    out_.normalised = work.substr(0, TrimmedLength(work.substr(0, 80)));
    StartExpression();
    while (TrimmedLength(work) > 0 && out_.code == 0) Step(work);
    if (out_.code != 0) return;
    // One complete operand must remain: a lone opener or operator is unfinished.
    if (operators_.size() != 1 || operators_[0] != kOperand) {
      out_.code = 9;
      return;
    }
    EndExpression();
    const int count = std::min<int>(static_cast<int>(out_.expressions.size()), 10);
    out_.result_count = count;
    out_.model_expression = static_cast<int>(out_.expressions.size()) - count + 1;
  }

 private:
  bool SignContext() const {
    if (operators_.empty()) return true;
    const int top = operators_.back();
    return top == kPower || top == kExponent || IsOpener(top);
  }

  void Step(std::string& work) {
    for (int token = kOpen; token >= kComma; --token) {
      const std::string_view spelling = kSpellings[static_cast<std::size_t>(token)];
      if (!std::string_view(work).starts_with(spelling)) continue;
      if ((token == kPlus || token == kMinus) && SignContext()) continue;
      Cut(work, spelling.size());
      Act(token);
      return;
    }
    const std::size_t length = TrimmedLength(work);
    std::size_t literal_length = length;
    for (std::size_t i = 1; i < length; ++i) {
      if (std::string_view(",*/+-^e]").find(work[i]) != std::string_view::npos) {
        literal_length = i;
        break;
      }
    }
    const std::string literal = work.substr(0, literal_length);
    Cut(work, literal_length);
    const std::optional<double> value = LiteralValue(literal);
    if (!value) {
      out_.code = 1;
      return;
    }
    Push(Node{literal, true, value});
    Arrive(static_cast<int>(operators_.size()));
  }

  static void Cut(std::string& work, std::size_t length) {
    work.erase(0, length);
    work.append(length, ' ');
  }

  void Act(int token) {
    if (token == kComma) {
      EndExpression();
      operators_.clear();
      StartExpression();
    } else if (token == kClose) {
      CloseBracket();
    } else {
      operators_.push_back(static_cast<int16_t>(token));
    }
  }

  void Push(Node node) {
    values_.push_front(std::move(node));
    values_.pop_back();
    ++depth_;
  }

  // The operand at position 0 is complete; s is where it stands on the stack.
  void Arrive(int s) {
    if (s == 0) {
      operators_.assign(1, kOperand);
      return;
    }
    const int below = operators_[static_cast<std::size_t>(s - 1)];
    if (IsBinary(below)) {
      values_[0] = Combine(values_[1], below, values_[0]);
      values_.erase(values_.begin() + 1);
      values_.push_back(values_.back());  // the far end keeps its entry
      --depth_;
      operators_.resize(static_cast<std::size_t>(s - 1));
      if (operators_.empty()) {
        orphan_operator_ = true;  // nothing stood below the operator
        return;
      }
      if (operators_.back() != kOperand) out_.code = 7;
      return;
    }
    operators_.resize(static_cast<std::size_t>(s));
    operators_.push_back(kOperand);
  }

  static Node Combine(const Node& left, int op, const Node& right) {
    std::string right_text = right.text;
    // After "*", "/", "+" and "-" a sign would be read as an operator.
    if (op <= kMinus && (right_text.front() == '+' || right_text.front() == '-')) {
      right_text = "(" + right_text + ")";
    }
    return Node{"(" + left.text + std::string(kSpellings[static_cast<std::size_t>(op)]) +
                    right_text + ")",
                left.supplied && right.supplied, std::nullopt};
  }

  void CloseBracket() {
    if (operators_.empty()) {
      out_.code = 2;
      return;
    }
    if (operators_.back() != kOperand) {
      out_.code = 1;
      return;
    }
    operators_.pop_back();
    if (operators_.empty()) {
      out_.code = 2;
      return;
    }
    const int opener = operators_.back();
    if (!IsOpener(opener)) {
      out_.code = 3;
      return;
    }
    Apply(opener, values_[0]);
    if (out_.code == 0) Arrive(static_cast<int>(operators_.size()) - 1);
  }

  void Apply(int opener, Node& node) {
    if (opener == kOpen) return;  // grouping only: the value stays as it is
    if (IsReference(opener) && node.constant) {
      const double v = *node.constant;
      const double limit = opener == kTableRef ? 9.0 : 99.0;
      if (!(v >= 0.0 && v <= limit)) {
        out_.code = 4;
        return;
      }
      const int index = static_cast<int>(v + 0.5);
      if (opener == kParameterRef) {
        out_.highest_parameter = std::max(out_.highest_parameter, index);
        out_.parameter_zero = out_.parameter_zero || index == 0;
      }
    }
    node.text = std::string(kSpellings[static_cast<std::size_t>(opener)]) +
                WithoutOuterBrackets(node.text) + "]";
    node.constant.reset();
  }

  void StartExpression() {
    start_depth_ = depth_;
    orphan_operator_ = false;
  }

  void EndExpression() {
    const bool clean = operators_.size() == 1 && operators_[0] == kOperand &&
                       depth_ - start_depth_ == 1 && !orphan_operator_;
    out_.expressions.push_back(clean ? values_[0].text : std::string("?"));
    out_.supplied.push_back(clean && values_[0].supplied);
  }

  FormulaStructure& out_;
  std::vector<int16_t> operators_;
  std::deque<Node> values_;  // position 0 is the newest
  long depth_ = 0;           // values pushed minus values removed
  long start_depth_ = 0;
  bool orphan_operator_ = false;
};

}  // namespace

FormulaStructure ReadStructure(const FormulaText& text) {
  FormulaStructure structure;
  std::string work(text.begin(), text.end());
  work.append(kWorkLength - work.size(), ' ');
  Reader(structure).Read(std::move(work));
  return structure;
}

}  // namespace tarnex::api

namespace tarnex {

std::string NormaliseCase(std::string_view text) {
  api::FormulaText formula = api::MakeFormulaText(text);
  CASE(formula.data());
  std::string result = api::TrimmedText(formula);
  if (text.size() > formula.size()) result.append(text.substr(formula.size()));
  return result;
}

FormulaReading ReadFormula(std::string_view text, std::span<const double> parameters,
                           double x) {
  FormulaReading reading;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
  if (text.size() > kFormulaLength) {
    reading.normalised = NormaliseCase(text);
    reading.code = static_cast<int16_t>(ErrorCode::kLimits);
    reading.fatal = true;
    reading.meaning = "the formula is longer than 80 characters";
    return reading;
  }
  api::FormulaText formula = api::MakeFormulaText(text);
  CASE(formula.data());
  const api::FormulaStructure structure = api::ReadStructure(formula);

  api::Engine engine(static_cast<int16_t>(Model::kFormula), formula);
  api::ParameterVector p;
  for (int k = 0; k <= 99; ++k) {
    p[k] = k >= 1 && static_cast<std::size_t>(k) <= parameters.size()
               ? parameters[static_cast<std::size_t>(k - 1)]
               : 1.0;
  }
  double value = 0.0;
  // With values given, the formula has exactly that many parameters, as in a
  // fit; without, every parameter it names is 1.
  const std::size_t count =
      parameters.empty()
          ? std::max<std::size_t>(static_cast<std::size_t>(structure.highest_parameter), 1)
          : parameters.size();
  reading.code = engine.Value(x, p, static_cast<int16_t>(std::min<std::size_t>(count, 99)), &value);
  reading.value = value;
  reading.fatal = IsFormulaTextFault(reading.code);
  reading.meaning = std::string(ErrorMeaning(reading.code));
  reading.normalised = api::TrimmedText(engine.formula());
  reading.highest_parameter = structure.highest_parameter;
  if (reading.fatal || structure.code != 0) return reading;

  reading.expressions = static_cast<int>(structure.expressions.size());
  reading.model_expression = structure.model_expression;
  for (std::size_t i = 0; i < structure.expressions.size(); ++i) {
    if (i > 0) reading.bracketed += ",";
    reading.bracketed += structure.expressions[i];
    if (!structure.supplied[i]) {
      reading.notes.push_back("expression " + std::to_string(i + 1) +
                              " is incomplete or uses a value that the formula does not "
                              "supply (an operator with nothing before it, or an empty "
                              "expression)");
    }
  }
  if (reading.expressions > 1) {
    reading.notes.push_back("the formula is a list of " + std::to_string(reading.expressions) +
                            " expressions; the model value is expression " +
                            std::to_string(reading.model_expression));
  }
  if (structure.parameter_zero) {
    reading.notes.push_back("p[0] refers to no parameter: they are numbered from 1");
  }
  return reading;
}

}  // namespace tarnex
