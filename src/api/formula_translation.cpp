// The ordinary reading of a formula's characters, the translation of a model
// expression into the library's language, and the comparison of the two
// evaluators. The translation rebuilds the expression's tree from its compiled
// program and writes it for the left-to-right rule: a left operand needs no
// brackets, a right operand that is no single operand takes square ones, and
// the exact IEEE identities a+b = b+a, a*b = b*a, a+(-b) = a-b, a-(-b) = a+b,
// -a+b = b-a, -(a*b) = (-a)*b and -(a/b) = (-a)/b pick the shortest text.
// Nothing is kept between calls.
#include "api/formula_translation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <unordered_map>

#include "expr/functions.h"
#include "expr/program.h"
#include "ground/codes.h"
#include "ground/limits.h"
#include "tarnex/fit.h"
#include "text/numeric_literal.h"

namespace tarnex::api {
namespace {

std::string Number(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// --- the probe points ---

constexpr double kProbeX[] = {0.37, 1.7, 3.1, -0.85, 6.4};
constexpr int kProbeSets = 3;

// Parameter values of probe set s, none of them an integer, so that readings
// that differ rarely agree by chance.
double ProbeParameter(int k, int s) {
  return 0.45 + 0.35 * ((k * 7 + s * 3) % 5) + 0.13 * s + 0.011 * k;
}

}  // namespace

Comparison CompareReadings(const FormulaText& formula, int n, const expr::Program& program,
                           std::span<const int> numbers, double tolerance) {
  Comparison comparison;
  if (program.variables > 1 || numbers.size() != static_cast<std::size_t>(program.parameters)) {
    return comparison;
  }
  n = std::clamp(n, 1, 99);  // the parameters that a ParameterVector holds
  Engine engine(static_cast<int16_t>(Model::kFormula), formula);
  expr::Workspace workspace;
  workspace.Reserve(program);
  int counted = 0;
  for (int s = 0; s < kProbeSets; ++s) {
    ParameterVector p;
    for (int k = 0; k <= 99; ++k) p[k] = ProbeParameter(k, s);
    std::vector<double> q(numbers.size());
    for (std::size_t k = 0; k < numbers.size(); ++k) q[k] = p[numbers[k]];
    for (const double x : kProbeX) {
      double library = 0.0;
      const int16_t code = engine.Value(0, x, p, static_cast<int16_t>(n), &library);
      if (IsFormulaTextFault(code)) {
        comparison.agreement = Agreement::kDiffer;
        comparison.where = "every point: the formula does not read (code " +
                           std::to_string(code) + ")";
        return comparison;
      }
      if (code != 0) continue;
      double value = 0.0;
      const expr::Outcome outcome =
          expr::Evaluate(program, &x, q.data(), workspace, value, nullptr);
      if (outcome.status != expr::Status::kOk || !std::isfinite(library)) continue;
      ++counted;
      const double scale = std::max({1.0, std::fabs(value), std::fabs(library)});
      if (std::fabs(value - library) <= tolerance * scale) continue;
      comparison.agreement = Agreement::kDiffer;
      comparison.where = "x = " + Number(x) + ", p = (";
      for (int k = 1; k <= n; ++k) {
        comparison.where += (k > 1 ? ", " : "") + Number(p[k]);
      }
      comparison.where += "): " + Number(library) + " against " + Number(value);
      return comparison;
    }
  }
  if (counted >= 3) comparison.agreement = Agreement::kSame;
  return comparison;
}

// --- the ordinary reading ---

namespace {

constexpr std::string_view kFunctionOpeners[] = {"log10[", "log[", "exp[", "sin[", "cos[",
                                                 "tan[",   "asin[", "acos[", "atan["};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The digits of a literal index and its "]" at `at`; the index, or none.
std::optional<int> LiteralIndex(std::string_view text, std::size_t& at) {
  std::size_t end = at;
  while (end < text.size() && IsDigit(text[end]) && end - at < 3) ++end;
  if (end == at || end >= text.size() || text[end] != ']') return std::nullopt;
  const int index = std::stoi(std::string(text.substr(at, end - at)));
  at = end + 1;
  return index;
}

}  // namespace

std::optional<OrdinaryReading> ReadOrdinarily(std::string_view text) {
  std::string mapped;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("asig[")) {
      at += 5;
      if (LiteralIndex(text, at) != 1) return std::nullopt;
      mapped += "x";
      continue;
    }
    if (rest.starts_with("p[")) {
      at += 2;
      const std::optional<int> k = LiteralIndex(text, at);
      if (!k || *k < 1) return std::nullopt;
      mapped += "p" + std::to_string(*k);
      continue;
    }
    const auto opener = std::find_if(std::begin(kFunctionOpeners), std::end(kFunctionOpeners),
                                     [&](std::string_view f) { return rest.starts_with(f); });
    if (opener != std::end(kFunctionOpeners)) {
      mapped += opener->substr(0, opener->size() - 1);
      mapped += "(";
      at += opener->size();
      continue;
    }
    const char c = text[at];
    if (c == 'e') {
      // A decimal exponent reads ordinarily only as part of a number.
      const bool after_digits = !mapped.empty() && (IsDigit(mapped.back()) || mapped.back() == '.');
      if (!after_digits) return std::nullopt;
    } else if (c == '[' || c == ']') {
      mapped += c == '[' ? '(' : ')';
      ++at;
      continue;
    } else if (!IsDigit(c) && std::string_view("+-*/^.").find(c) == std::string_view::npos) {
      return std::nullopt;  // a list, another reference, anything else
    }
    mapped += c;
    ++at;
  }
  OrdinaryReading reading;
  expr::ReadError error;
  if (!expr::ReadExpression(mapped, {}, reading.compiled, error)) return std::nullopt;
  if (reading.compiled.program.variables > 1) return std::nullopt;
  for (const std::string& name : reading.compiled.parameters) {
    if (name.size() < 2 || name[0] != 'p' || !IsDigit(name[1])) return std::nullopt;
    reading.numbers.push_back(std::stoi(name.substr(1)));
  }
  return reading;
}

// --- the translation ---

namespace {

struct Node {
  enum class Kind { kLiteral, kParameter, kAbscissa, kNegate, kBinary, kFunction } kind;
  double value = 0.0;  // kLiteral
  int index = 0;       // kParameter: k of p[k]
  char op = 0;         // kBinary: * / + - ^
  std::string_view function;
  std::shared_ptr<const Node> a, b;
};
using NodePtr = std::shared_ptr<const Node>;

NodePtr Make(Node node) { return std::make_shared<const Node>(std::move(node)); }
NodePtr Literal(double v) { return Make({Node::Kind::kLiteral, v, 0, 0, {}, nullptr, nullptr}); }
NodePtr Binary(char op, NodePtr a, NodePtr b) {
  return Make({Node::Kind::kBinary, 0.0, 0, op, {}, std::move(a), std::move(b)});
}

// The functions both languages have, by the same name.
bool LanguageHas(std::string_view name) {
  return std::any_of(std::begin(kFunctionOpeners), std::end(kFunctionOpeners),
                     [&](std::string_view f) { return f.substr(0, f.size() - 1) == name; });
}

struct Built {
  NodePtr root;
  std::string refusal;
};

// The tree of a compiled program: its code is the tree in post-order.
Built Rebuild(const expr::Program& program) {
  std::vector<NodePtr> stack;
  auto pop = [&] {
    NodePtr top = stack.back();
    stack.pop_back();
    return top;
  };
  for (const expr::Instruction& in : program.code) {
    const bool binary = in.op >= expr::Op::kAdd && in.op <= expr::Op::kPower;
    if (stack.size() < (binary ? 2u : in.op <= expr::Op::kParameter ? 0u : 1u)) {
      return {nullptr, "its program is not one the reader writes"};
    }
    switch (in.op) {
      case expr::Op::kConstant: stack.push_back(Literal(in.constant)); break;
      case expr::Op::kVariable:
        if (in.index != 0) {
          return {nullptr, "it has variables beside x; the library's formulas have one, asig[1]"};
        }
        stack.push_back(Make({Node::Kind::kAbscissa, 0.0, 0, 0, {}, nullptr, nullptr}));
        break;
      case expr::Op::kParameter:
        stack.push_back(
            Make({Node::Kind::kParameter, 0.0, in.index + 1, 0, {}, nullptr, nullptr}));
        break;
      case expr::Op::kNegate: {
        NodePtr a = pop();
        stack.push_back(Make({Node::Kind::kNegate, 0.0, 0, 0, {}, a, nullptr}));
        break;
      }
      case expr::Op::kAdd:
      case expr::Op::kSubtract:
      case expr::Op::kMultiply:
      case expr::Op::kDivide:
      case expr::Op::kPower: {
        NodePtr b = pop();
        NodePtr a = pop();
        const char op = in.op == expr::Op::kAdd        ? '+'
                        : in.op == expr::Op::kSubtract ? '-'
                        : in.op == expr::Op::kMultiply ? '*'
                        : in.op == expr::Op::kDivide   ? '/'
                                                       : '^';
        stack.push_back(Binary(op, a, b));
        break;
      }
      case expr::Op::kPowerConstant: {
        NodePtr a = pop();
        stack.push_back(Binary('^', a, Literal(in.constant)));
        break;
      }
      case expr::Op::kCall: {
        const std::string_view name = expr::kFunctions[in.index].name;
        if (name == "sqrt") {
          stack.push_back(Binary('^', pop(), Literal(0.5)));
        } else if (LanguageHas(name)) {
          NodePtr a = pop();
          stack.push_back(Make({Node::Kind::kFunction, 0.0, 0, 0, name, a, nullptr}));
        } else {
          return {nullptr, "the library's language has no function '" + std::string(name) + "'"};
        }
        break;
      }
      case expr::Op::kLess:
      case expr::Op::kLessEqual:
      case expr::Op::kGreater:
      case expr::Op::kGreaterEqual:
      case expr::Op::kEqual:
      case expr::Op::kNotEqual:
      case expr::Op::kSelect:
        return {nullptr, "the library's language has no comparisons or conditionals"};
      default:
        return {nullptr, "its program holds an operation that the library's language lacks"};
    }
  }
  if (stack.size() != 1) return {nullptr, "its program has no single value"};
  return {stack.back(), ""};
}

// A text of the literal that TXTNUM reads back as exactly the same double.
std::optional<std::string> LiteralText(double value) {
  if (!std::isfinite(value) || std::signbit(value) != (value < 0.0)) return std::nullopt;
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) return std::nullopt;
  std::string text(buffer, result.ptr);
  if (text.starts_with("0.")) text.erase(0, 1);  // ".5" for "0.5"
  if (text.starts_with("-0.")) text.erase(1, 1);
  if (text.size() > kFormulaLength) return std::nullopt;  // TXTNUM reads formula texts
  double read = 0.0;
  int16_t error = 0;
  text::TXTNUM(text, read, error);
  if (error != 0 || read != value) return std::nullopt;
  return text;
}

struct Text {
  std::string text;
  bool single = true;    // one operand: a literal, a reference, a function
  bool negative = false; // a literal with its sign, single only after "^" and "e"
};

class Writer {
 public:
  // Each node is written once; a text that outgrows a formula ends the
  // writing, as every text holds those of the operands below it. So does a
  // tree deeper than twice a formula's length, before its recursion runs deep:
  // each level below a node adds a character at least to its text.
  std::optional<Text> Write(const NodePtr& node) {
    const auto known = written_.find(node.get());
    if (known != written_.end()) return known->second;
    if (depth_ > 2 * kFormulaLength) {
      refusal_ = kTooLong;
      return std::nullopt;
    }
    ++depth_;
    std::optional<Text> text = WriteNode(node);
    --depth_;
    if (text && text->text.size() > kFormulaLength) {
      refusal_ = kTooLong;
      text.reset();
    }
    kept_.push_back(node);  // so that no other node takes its address
    written_.emplace(node.get(), text);
    return text;
  }

  const std::string& refusal() const { return refusal_; }

 private:
  std::optional<Text> WriteNode(const NodePtr& node) {
    switch (node->kind) {
      case Node::Kind::kLiteral: {
        const std::optional<std::string> text = LiteralText(node->value);
        if (!text && std::fabs(node->value) == std::numbers::pi) {
          return Text{node->value < 0.0 ? "-4*atan[1]" : "4*atan[1]", false};  // exactly pi
        }
        if (!text) {
          refusal_ = "the literal " + Number(node->value) +
                     " needs more digits than the library's numbers keep (about ten on each "
                     "side of the point)";
          return std::nullopt;
        }
        const bool negative = node->value < 0.0;
        return Text{*text, !negative, negative};
      }
      case Node::Kind::kParameter: return Text{"p[" + std::to_string(node->index) + "]"};
      case Node::Kind::kAbscissa: return Text{"asig[1]"};
      case Node::Kind::kFunction: {
        std::optional<Text> inner = Write(node->a);
        if (!inner) return std::nullopt;
        return Text{std::string(node->function) + "[" + inner->text + "]"};
      }
      case Node::Kind::kNegate: return Negate(node->a);
      case Node::Kind::kBinary: return WriteBinary(node->op, node->a, node->b);
    }
    return std::nullopt;
  }

  // -b, a negative literal, or a product or quotient whose left operand is one.
  static bool IsNegation(const NodePtr& node) {
    if (node->kind == Node::Kind::kBinary && (node->op == '*' || node->op == '/')) {
      return IsNegation(node->a);
    }
    return node->kind == Node::Kind::kNegate ||
           (node->kind == Node::Kind::kLiteral && node->value < 0.0);
  }
  static NodePtr Negated(const NodePtr& node) {  // for IsNegation nodes: exactly -node
    if (node->kind == Node::Kind::kBinary) return Binary(node->op, Negated(node->a), node->b);
    return node->kind == Node::Kind::kNegate ? node->a : Literal(-node->value);
  }

  std::optional<Text> Negate(const NodePtr& a) {
    if (a->kind == Node::Kind::kLiteral) return Write(Literal(-a->value));
    if (a->kind == Node::Kind::kBinary && (a->op == '*' || a->op == '/')) {
      return WriteBinary(a->op, Make({Node::Kind::kNegate, 0.0, 0, 0, {}, a->a, nullptr}), a->b);
    }
    std::optional<Text> inner = Write(a);
    if (!inner) return std::nullopt;
    return Text{"-1*" + Operand(*inner, '*'), false};
  }

  // The text of a right operand after `op`.
  static std::string Operand(const Text& t, char op) {
    if (t.single || (t.negative && op == '^')) return t.text;
    return "[" + t.text + "]";
  }

  std::optional<Text> WriteBinary(char op, const NodePtr& a, const NodePtr& b) {
    if ((op == '+' || op == '-') && IsNegation(b)) {
      return WriteBinary(op == '+' ? '-' : '+', a, Negated(b));
    }
    std::optional<Text> left = Write(a);
    std::optional<Text> right = Write(b);
    if (!left || !right) return std::nullopt;
    std::string best = left->text + op + Operand(*right, op);
    if (op == '+' || op == '*') {
      std::string swapped = right->text + op + Operand(*left, op);
      if (swapped.size() < best.size()) best = std::move(swapped);
    }
    if (op == '+' && IsNegation(a)) {  // -a + b = b - a
      if (const std::optional<Text> positive = Write(Negated(a))) {
        std::string difference = right->text + "-" + Operand(*positive, '-');
        if (difference.size() < best.size()) best = std::move(difference);
      }
    }
    return Text{best, false};
  }

  static constexpr const char* kTooLong =
      "written for the library it takes more than 80 characters, the most a formula has";

  std::string refusal_;
  std::size_t depth_ = 0;  // of the Write calls under way
  std::unordered_map<const Node*, std::optional<Text>> written_;
  std::vector<NodePtr> kept_;
};

}  // namespace

Translation TranslateExpression(const expr::CompiledExpression& compiled) {
  Translation translation;
  const Built built = Rebuild(compiled.program);
  if (!built.root) {
    translation.note = built.refusal;
    return translation;
  }
  Writer writer;
  const std::optional<Text> text = writer.Write(built.root);
  if (!text) {
    translation.note = writer.refusal();
    return translation;
  }
  FormulaText formula = MakeFormulaText(text->text);
  std::vector<int> numbers(static_cast<std::size_t>(compiled.program.parameters));
  for (std::size_t k = 0; k < numbers.size(); ++k) numbers[k] = static_cast<int>(k) + 1;
  const Comparison comparison =
      CompareReadings(formula, compiled.program.parameters, compiled.program, numbers, 1e-13);
  if (comparison.agreement == Agreement::kDiffer) {
    translation.note = "the formula " + text->text + " and the expression disagree at " +
                       comparison.where;
  } else if (comparison.agreement == Agreement::kUnchecked) {
    translation.note = "the formula " + text->text +
                        " could not be checked: it and the expression are not both defined at "
                       "enough of the check points";
  } else {
    translation.formula = text->text;
    if (text->text.find("exp[") != std::string::npos) {
      translation.note = "the library's exp stops at exp(80), about 5.5e34";
    }
  }
  return translation;
}

}  // namespace tarnex::api
