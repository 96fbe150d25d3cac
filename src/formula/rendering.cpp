// The renderings back end of the stack machine, and the reader over it. The
// back end keeps a picture of the value list (101 positions, entries of
// earlier evaluations unknown) in which each entry is the rendered text of a
// value, whether the formula supplied it, and the value of a bare literal,
// which a reference may use as its index. Nothing is kept between calls.
#include "formula/rendering.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>

#include "formula/eval_error.h"
#include "formula/operators.h"
#include "formula/scanner.h"
#include "formula/stack_machine.h"
#include "text/fixed_text.h"

namespace tarnex::formula {
namespace {

struct Node {
  std::string text;
  bool supplied = true;            // false: holds a value the formula did not supply
  std::optional<double> constant;  // the value, when it is a bare literal
};

// After "*", "/", "+" and "-" a sign would be read as an operator.
bool ReadsSignAsOperator(Token op) {
  return op == Token::kTimes || op == Token::kDivide || op == Token::kPlus ||
         op == Token::kMinus;
}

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

Node Combine(const Node& left, Token op, const Node& right) {
  std::string right_text = right.text;
  if (ReadsSignAsOperator(op) && (right_text.front() == '+' || right_text.front() == '-')) {
    right_text = "(" + right_text + ")";
  }
  return Node{"(" + left.text + std::string(Spelling(op)) + right_text + ")",
              left.supplied && right.supplied, std::nullopt};
}

class Renderings {
 public:
  // `work` is the text the machine reads, `length` that of its normalised form.
  Renderings(FormulaStructure& out, const WorkText& work, int length)
      : out_(out), work_(work), length_(length),
        values_(kValueListSize, Node{"?", false, std::nullopt}) {}

  // The column, in the normalised text, of the token the machine is at.
  int Column() const { return length_ - text::LENTRM(text::View(work_)) + 1; }

  void Literal(double value, std::string_view spelling) {
    values_.push_front(Node{std::string(spelling), true, value});
    values_.pop_back();
    ++depth_;
  }

  void Binary(Token op, bool has_left) {
    values_[0] = Combine(values_[1], op, values_[0]);
    values_.erase(values_.begin() + 1);
    values_.push_back(values_.back());  // the far end keeps its entry
    --depth_;
    if (!has_left) orphan_operator_ = true;  // nothing stood below the operator
  }

  [[nodiscard]] EvalError Opener(Token opener) {
    Node& node = values_[0];
    if (opener == Token::kOpen) return EvalError::kOk;  // grouping only: the value stays
    if (IsReference(opener)) {
      out_.references.push_back({std::string(Spelling(opener)), std::nullopt, Column()});
    }
    if (IsReference(opener) && node.constant) {
      const std::optional<int> index = SelectIndex(opener, *node.constant);
      if (!index) return EvalError::kIndex;
      out_.references.back().index = index;
      if (opener == Token::kParameter) {
        out_.highest_parameter = std::max(out_.highest_parameter, *index);
        out_.parameter_zero = out_.parameter_zero || !ElementOf(opener, *index);
      }
    }
    node.text = std::string(Spelling(opener)) + WithoutOuterBrackets(node.text) + "]";
    node.constant.reset();
    return EvalError::kOk;
  }

  void Separator(bool complete, int16_t /*separators*/) {
    EndExpression(complete);
    StartExpression();
  }

  void StartExpression() {
    start_depth_ = depth_;
    orphan_operator_ = false;
  }

  // An expression is rendered when it left one complete operand, made of
  // exactly one value of its own, with no operator that took an older value.
  void EndExpression(bool complete) {
    const bool clean = complete && depth_ - start_depth_ == 1 && !orphan_operator_;
    out_.expressions.push_back(clean ? values_[0].text : std::string("?"));
    out_.supplied.push_back(clean && values_[0].supplied);
  }

 private:
  FormulaStructure& out_;
  const WorkText& work_;
  int length_;
  std::deque<Node> values_;  // position 0 is the newest
  long depth_ = 0;           // values pushed minus values removed
  long start_depth_ = 0;
  bool orphan_operator_ = false;
};

}  // namespace

FormulaStructure ReadStructure(std::span<const char, kFormulaLength> formula) {
  FormulaStructure out;
  WorkText work;
  text::TextAssign(work, {std::string_view(formula.data(), formula.size())});
  if (text::LENTRM(text::View(work)) == 0) return out;
  NormaliseBlanks(work);
  const std::string_view normalised = text::Part(text::View(work), 1, kFormulaLength);
  out.normalised = std::string(text::Part(normalised, 1, text::LENTRM(normalised)));

  Renderings back(out, work, static_cast<int>(out.normalised.size()));
  back.StartExpression();
  StackMachine machine(back);
  out.code = static_cast<int16_t>(machine.Read(work));
  if (out.code != static_cast<int16_t>(EvalError::kOk)) {
    // The machine leaves the text at the token it failed on; the sign rule
    // does not matter here, as a sign that failed was read as part of a literal.
    out.stop_column = back.Column();
    if (text::LENTRM(text::View(work)) != 0) {
      const Recognised at = Recognise(work, std::nullopt);
      out.stop_token = std::string(text::Part(text::View(work), 1, at.length));
    }
    return out;
  }
  back.EndExpression(true);
  const int count = std::min<int>(static_cast<int>(out.expressions.size()),
                                  static_cast<int>(kMaxResults));
  out.result_count = count;
  out.model_expression = static_cast<int>(out.expressions.size()) - count + 1;
  return out;
}

}  // namespace tarnex::formula
