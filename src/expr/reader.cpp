// The reader of model expressions: Parser (one function per grammar level,
// the rule atop each), then the rendering of the tree and its compilation into
// a Program. Keeps nothing between calls.
#include "expr/reader.h"

#include <algorithm>
#include <charconv>
#include <numbers>
#include <optional>
#include <string>
#include <system_error>

namespace tarnex::expr {
namespace {

// Turns the text of an expression into nodes, stack code and a fully bracketed reading.
// ReadExpression() drives it: Parser fills a vector of nodes and collects parameter names,
// KeepUsedVariables() renumbers the variables, then Emitter and Render() each walk the finished
// tree from its root. Nodes name their children, variables and parameters by index, so the
// renumbering has to come before both walks. The first error met stops the work before any code is
// emitted. Two limits bound the recursion: one on the nesting of the text, one on the depth of the
// tree.
constexpr int kMaxNesting = 256;  // brackets, unary signs and calls inside each other
// Operations inside each other in the tree, however written: a + b + c + ...
// nests each + in the next without a bracket. The rendering, the compilation
// and the translation into the library's language walk the tree by recursion.
constexpr int kMaxDepth = 1000;

// There is no kind for powers: a^b becomes a kCall of pow, so it and pow(a, b) give the same node.
enum class Kind : uint8_t { kNumber, kVariable, kParameter, kNegate, kBinary, kSelect, kCall };

// Children are indices into the parser's node vector, not pointers, so they stay valid when the
// vector grows. A child is always added before its parent.
struct Node {
  Kind kind;
  Op op = Op::kConstant;   // kBinary: the operator; comparisons included
  double number = 0.0;     // kNumber
  int index = 0;           // variable, parameter or function
  std::vector<int> args;   // children
  int depth = 1;           // of the tree below and including it
};

struct Spelling {
  Op op;
  std::string_view text;
};
// Longer spellings first, so that "<=" is not read as "<".
constexpr Spelling kComparisons[] = {
    {Op::kLessEqual, "<="}, {Op::kGreaterEqual, ">="}, {Op::kEqual, "=="},
    {Op::kNotEqual, "!="},  {Op::kLess, "<"},          {Op::kGreater, ">"},
};

// Plain ASCII ranges, so the answer depends neither on the locale nor on the sign of char. The
// underscore counts as a letter and may therefore start a name.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Recursive descent over text_ with one position, pos_. Each grammar method returns the index of
// the node it read, or nullopt after Fail() has recorded why, so callers only pass a nullopt on.
// Nothing backtracks: a token once consumed stays consumed.
class Parser {
 public:
  Parser(std::string_view text, CompiledExpression& compiled)
      : text_(text), compiled_(compiled) {}

  // The whole text is one expression.
  std::optional<int> Read();
  std::vector<Node>& nodes() { return nodes_; }
  const ReadError& error() const { return error_; }

 private:
  std::optional<int> Expression();
  std::optional<int> Conditional();
  std::optional<int> Comparison();
  std::optional<int> Sum();
  std::optional<int> Product();
  std::optional<int> Unary();
  std::optional<int> Power();
  std::optional<int> Primary();
  std::optional<int> Number();
  std::optional<int> Name();
  std::optional<int> Call(std::string_view name, std::size_t start);

  // Leaves pos_ on the character it returns, which is why callers may then use pos_ as an error
  // column or read text_[pos_++]. The '\0' at the end is also what a zero byte in the text gives;
  // AtEnd() tells the two apart.
  char Peek() {
    SkipBlanks();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  bool AtEnd() {
    SkipBlanks();
    return pos_ >= text_.size();
  }
  // Blanks are skipped even when the character does not match; only a match consumes it.
  bool Accept(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }
  std::optional<Op> AcceptComparison();
  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  // Columns count from 1, so column 0 means that no error is recorded. Only the first error is
  // kept: after a node too deep the reading goes on, and a later failure must not replace that
  // message. The nullopt_t converts to whichever optional the caller returns.
  std::nullopt_t Fail(std::size_t at, std::string what) {
    if (error_.column == 0) error_ = ReadError{static_cast<int>(at) + 1, std::move(what)};
    return std::nullopt;
  }
  std::nullopt_t Unexpected();
  // A node too deep fails the reading at `at` (its operator; else where the
  // reading is), which Read() reports.
  int Add(Node node, std::size_t at = std::string_view::npos) {
    // A leaf has depth 1 and a parent one more than its deepest child: in a + b + c, a + b has
    // depth 2 and the whole 3.
    for (const int arg : node.args) {
      node.depth = std::max(node.depth, nodes_[static_cast<std::size_t>(arg)].depth + 1);
    }
    if (node.depth > kMaxDepth) {
      Fail(at == std::string_view::npos ? pos_ : at, "more than " + std::to_string(kMaxDepth) +
                     " operations inside each other (each + of a + b + c + ... counts)");
    }
    // The node is stored even when it is too deep, so the index returned is valid and callers need
    // no check of their own.
    nodes_.push_back(std::move(node));
    return static_cast<int>(nodes_.size()) - 1;
  }
  int Binary(Op op, int a, int b, std::size_t at) {
    return Add(Node{Kind::kBinary, op, 0.0, 0, {a, b}}, at);
  }
  int ParameterIndex(std::string_view name);

  std::string_view text_;
  // Parameter names are added here during the reading, so they may be partly filled when it fails.
  CompiledExpression& compiled_;
  std::size_t pos_ = 0;
  int nesting_ = 0;
  std::vector<Node> nodes_;
  ReadError error_;
};

// The character at `at` for a message: quoted when it is printable ASCII or a
// whole UTF-8 sequence, else its byte in hexadecimal (a message holds no byte
// that is not text of its own).
std::string CharacterAt(std::string_view text, std::size_t at) {
  // Unsigned, since where char is signed the bytes from 0x80 up would be negative and fail the
  // range tests below.
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte >= 0x20 && byte < 0x7f) return "'" + std::string(1, text[at]) + "'";
  // The length comes from the lead byte: 0xc3 gives 2, 0xe2 gives 3. Bytes 0x80 to 0xc1 cannot
  // start a valid sequence and bytes from 0xf5 up would pass the last code point, so both give 0
  // and end up in hexadecimal.
  const std::size_t length = byte < 0xc2 ? 0 : byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : byte < 0xf5 ? 4 : 0;
  bool whole = length > 0 && at + length <= text.size();
  // Each further byte must have the form 10xxxxxx. The length test before the loop keeps at + k
  // inside the text.
  for (std::size_t k = 1; whole && k < length; ++k) {
    whole = (static_cast<unsigned char>(text[at + k]) & 0xc0) == 0x80;
  }
  if (whole) return "'" + std::string(text.substr(at, length)) + "'";
  constexpr char kHex[] = "0123456789abcdef";
  return std::string("character 0x") + kHex[byte >> 4] + kHex[byte & 15];
}

// A token where none fits: the end of the text, or the character there.
std::nullopt_t Parser::Unexpected() {
  if (AtEnd()) return Fail(pos_, "a number, a name or '(' expected at the end");
  const char c = Peek();
  if (c == '[' || c == ']') return Fail(pos_, "brackets are round: '(' and ')'");
  // In x**2, Product() takes the first '*' and Unary() meets the second, so pos_ - 1 points at the
  // start of the pair and the error is at column 2.
  if (c == '*' && pos_ > 0 && text_[pos_ - 1] == '*') {  // Python's and Fortran's power
    return Fail(pos_ - 1, "a power is written '^' (x^2), not '**'");
  }
  return Fail(pos_, "unexpected " + CharacterAt(text_, pos_));
}

std::optional<int> Parser::Read() {
  std::optional<int> root = Expression();
  if (error_.column != 0) return std::nullopt;  // a node too deep, the reading gone on
  // An expression ends at the first token that cannot continue it, so leftover text is an error
  // here: "2 x" stops at the x, column 3.
  if (root && !AtEnd()) {
    if (Peek() == ')') return Fail(pos_, "')' without '('");
    if (Peek() == '[' || Peek() == ']') return Unexpected();
    return Fail(pos_, "operator expected before " + CharacterAt(text_, pos_));
  }
  return root;
}

// expression = conditional
std::optional<int> Parser::Expression() {
  // Expression() and Unary() both count, so a pair of brackets costs two levels and a sign one: x
  // alone reaches 2, and 127 brackets around it reach 256, the most allowed. The early return
  // leaves the count raised, which does no harm because the reading has failed.
  if (++nesting_ > kMaxNesting) return Fail(pos_, "nested too deeply");
  std::optional<int> result = Conditional();
  --nesting_;
  return result;
}

// conditional = comparison [ "?" expression ":" expression ]
std::optional<int> Parser::Conditional() {
  std::optional<int> condition = Comparison();
  // Returns here both for a failed condition and for a comparison with no '?' after it.
  if (!condition || !Accept('?')) return condition;
  std::optional<int> then = Expression();
  if (!then) return std::nullopt;
  if (!Accept(':')) return Fail(pos_, "':' expected");
  // The last branch is a whole expression, so a ? b : c ? d : e reads as a ? b : (c ? d : e).
  std::optional<int> otherwise = Expression();
  if (!otherwise) return std::nullopt;
  // The order condition, then, otherwise is the order in which kSelect expects its operands on the
  // stack.
  return Add(Node{Kind::kSelect, Op::kSelect, 0.0, 0, {*condition, *then, *otherwise}});
}

std::optional<Op> Parser::AcceptComparison() {
  SkipBlanks();
  for (const Spelling& spelling : kComparisons) {
    // A single '=' matches no spelling, so in "a = b" the sum ends at a and Read() reports the
    // '='.
    if (text_.substr(pos_).starts_with(spelling.text)) {
      pos_ += spelling.text.size();
      return spelling.op;
    }
  }
  return std::nullopt;
}

// comparison = sum [ ( "<" | "<=" | ">" | ">=" | "==" | "!=" ) sum ]
std::optional<int> Parser::Comparison() {
  std::optional<int> left = Sum();
  if (!left) return std::nullopt;
  SkipBlanks();
  // Taken after the blanks are skipped and before the operator is consumed, so that an error
  // points at the operator itself.
  const std::size_t op_at = pos_;
  const std::optional<Op> op = AcceptComparison();
  if (!op) return left;
  std::optional<int> right = Sum();
  if (!right) return std::nullopt;
  const std::size_t at = pos_;
  // a < b < c fails at the second '<'. In (a < b) < c the brackets make the left side a primary,
  // so that is accepted.
  if (AcceptComparison()) return Fail(at, "comparisons do not chain: use '?:' or brackets");
  return Binary(*op, *left, *right, op_at);
}

// sum = product { ( "+" | "-" ) product }
std::optional<int> Parser::Sum() {
  std::optional<int> left = Product();
  // A loop, not recursion, which groups to the left: a - b - c is (a - b) - c. A long sum
  // therefore never raises nesting_, and only the depth check in Add() limits it.
  while (left && (Peek() == '+' || Peek() == '-')) {
    const std::size_t at = pos_;
    const Op op = text_[pos_++] == '+' ? Op::kAdd : Op::kSubtract;
    std::optional<int> right = Product();
    if (!right) return std::nullopt;
    left = Binary(op, *left, *right, at);
  }
  return left;
}

// product = unary { ( "*" | "/" ) unary }
std::optional<int> Parser::Product() {
  std::optional<int> left = Unary();
  while (left && (Peek() == '*' || Peek() == '/')) {
    const std::size_t at = pos_;
    const Op op = text_[pos_++] == '*' ? Op::kMultiply : Op::kDivide;
    // The right operand is a unary, so 2 * -3 needs no brackets.
    std::optional<int> right = Unary();
    if (!right) return std::nullopt;
    left = Binary(op, *left, *right, at);
  }
  return left;
}

// unary = ( "-" | "+" ) unary | power
std::optional<int> Parser::Unary() {
  // Counted here as well, because a run of signs or a chain of '^' recurses through Unary()
  // without passing Expression().
  if (++nesting_ > kMaxNesting) return Fail(pos_, "nested too deeply");
  std::optional<int> result;
  if (Accept('-')) {
    result = Unary();
    // The sign applies to the whole power that follows: -x^2 is -(x^2). A '+' leaves no node at
    // all.
    if (result) result = Add(Node{Kind::kNegate, Op::kNegate, 0.0, 0, {*result}});
  } else if (Accept('+')) {
    result = Unary();
  } else {
    result = Power();
  }
  --nesting_;
  return result;
}

// power = primary [ "^" unary ]
std::optional<int> Parser::Power() {
  std::optional<int> base = Primary();
  if (!base || !Accept('^')) return base;
  // Reading the exponent as a unary allows x^-2 and groups to the right: 2^3^2 is 2^(3^2) = 2^9 =
  // 512.
  std::optional<int> exponent = Unary();
  if (!exponent) return std::nullopt;
  return Add(Node{Kind::kCall, Op::kCall, 0.0, static_cast<int>(FindFunction("pow")),
                  {*base, *exponent}});
}

// primary = number | name | name "(" [ expression { "," expression } ] ")" | "(" expression ")"
std::optional<int> Parser::Primary() {
  const char c = Peek();
  if (IsDigit(c) || c == '.') return Number();
  if (IsLetter(c)) return Name();
  if (!Accept('(')) return Unexpected();
  std::optional<int> inner = Expression();
  if (!inner) return std::nullopt;
  if (!Accept(')')) return Fail(pos_, "')' expected");
  // Brackets leave no node: they only decide which operands are grouped.
  return inner;
}

// number = digits [ "." [ digits ] ] [ exponent ] | "." digits [ exponent ]
// exponent = ( "e" | "E" ) [ "+" | "-" ] digits
std::optional<int> Parser::Number() {
  // Only `end` moves while the literal is scanned; pos_ stays at its start until the number is
  // accepted.
  const std::size_t start = pos_;
  std::size_t end = pos_;
  auto digits = [&] {
    const std::size_t from = end;
    while (end < text_.size() && IsDigit(text_[end])) ++end;
    return end > from;
  };
  const bool whole = digits();
  if (end < text_.size() && text_[end] == '.') {
    ++end;
    // digits() must be called first, because it also moves `end` past the fraction. With !whole in
    // front, 1.5 would skip the call and end after the point. "5." and ".5" pass, "." alone fails.
    if (!digits() && !whole) return Fail(start, "digits expected after '.'");
  }
  // An 'e' right after the digits is taken as an exponent without looking further, so 2exp(x)
  // fails here at column 3.
  if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
    ++end;
    if (end < text_.size() && (text_[end] == '+' || text_[end] == '-')) ++end;
    if (!digits()) return Fail(end, "digits expected in the exponent");
  }
  double value = 0.0;
  const std::string_view literal = text_.substr(start, end - start);
  const auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // As C reads it: a magnitude below the least subnormal is 0, one above the
    // greatest double has no value.
    const bool underflow = literal.find("e-") != literal.npos || literal.find("E-") != literal.npos;
    // 1e-400 becomes 0, while 1e400 is an error.
    if (!underflow) return Fail(start, "number out of range");
    value = 0.0;
  } else if (ec != std::errc() || ptr != literal.data() + literal.size()) {
    return Fail(start, "invalid number");
  }
  pos_ = end;
  return Add(Node{Kind::kNumber, Op::kConstant, value, 0, {}});
}

// Parameters are numbered by first appearance: in a * exp(-b * x) + a, a is 0 and b is 1, and the
// second a finds index 0 again. This is the index into p when the program runs.
int Parser::ParameterIndex(std::string_view name) {
  auto& names = compiled_.parameters;
  const auto found = std::find(names.begin(), names.end(), name);
  if (found != names.end()) return static_cast<int>(found - names.begin());
  names.emplace_back(name);
  return static_cast<int>(names.size()) - 1;
}

// name = letter { letter | digit | "_" }
std::optional<int> Parser::Name() {
  const std::size_t start = pos_;
  while (pos_ < text_.size() && (IsLetter(text_[pos_]) || IsDigit(text_[pos_]))) ++pos_;
  const std::string_view name = text_.substr(start, pos_ - start);
  // Decided before any lookup of the name, and blanks may precede the bracket: "a (b)" is a call
  // of a, never a product.
  if (Peek() == '(') return Call(name, start);
  const auto& variables = compiled_.variables;
  const auto variable = std::find(variables.begin(), variables.end(), name);
  // Variables come before pi and parameters, so a data column named pi hides the constant.
  if (variable != variables.end()) {
    return Add(Node{Kind::kVariable, Op::kVariable, 0.0,
                    static_cast<int>(variable - variables.begin()), {}});
  }
  if (name == "pi") return Add(Node{Kind::kNumber, Op::kConstant, std::numbers::pi, 0, {}});
  const int index = ParameterIndex(name);
  // Indices start at 0, so index 20 is the 21st parameter.
  if (index >= kMaxExpressionParameters) {
    return Fail(start, "a 21st parameter '" + std::string(name) + "': at most 20 are allowed");
  }
  return Add(Node{Kind::kParameter, Op::kParameter, 0.0, index, {}});
}

std::string CountText(int count) {
  return std::to_string(count) + (count == 1 ? " argument" : " arguments");
}

// name "(" [ expression { "," expression } ] ")"
std::optional<int> Parser::Call(std::string_view name, std::size_t start) {
  const std::size_t function = FindFunction(name);
  // FindFunction() answers with the table's size for a name it does not have, so this test must
  // come before kFunctions is indexed.
  if (function == kFunctions.size()) {
    return Fail(start, "unknown function '" + std::string(name) + "'");
  }
  if (name == "voigt" && !kHaveVoigt) {
    return Fail(start, "voigt() needs libcerf, which this build lacks");
  }
  // Succeeds, since Name() has just seen the bracket.
  Accept('(');
  std::vector<int> args;
  // An empty list goes on to the count check below, which names the function and what it takes.
  // After a comma an argument is required, so f(a,) is an error.
  if (Peek() != ')') {
    do {
      std::optional<int> arg = Expression();
      if (!arg) return std::nullopt;
      args.push_back(*arg);
    } while (Accept(','));
  }
  if (!Accept(')')) return Fail(pos_, "')' expected");
  const FunctionEntry& entry = kFunctions[function];
  const int count = static_cast<int>(args.size());
  // For a variadic function `arguments` is the least number accepted, for the others the exact
  // one.
  if (entry.variadic && count < entry.arguments) {
    return Fail(start, "'" + std::string(name) + "' needs " + std::to_string(entry.arguments) +
                           " or more arguments");
  }
  if (!entry.variadic && count != entry.arguments) {
    return Fail(start, "'" + std::string(name) + "' takes " + CountText(entry.arguments) +
                           ", not " + std::to_string(count));
  }
  return Add(Node{Kind::kCall, Op::kCall, 0.0, static_cast<int>(function), std::move(args)});
}

std::string NumberText(double value) {
  char buffer[32];
  // Without a precision to_chars writes the shortest text that reads back as the same double, at
  // most 24 characters. It adds no terminating zero, hence the string built up to result.ptr.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string_view OperatorText(Op op) {
  switch (op) {
    case Op::kAdd: return " + ";
    case Op::kSubtract: return " - ";
    case Op::kMultiply: return " * ";
    case Op::kDivide: return " / ";
    default:
      // Comparisons come from the table the parser reads with, and without blanks around them;
      // Render() adds those.
      for (const Spelling& spelling : kComparisons) {
        if (spelling.op == op) return spelling.text;
      }
      return "?";
  }
}

// The fully parenthesised reading: every operation in round brackets, ^ as it
// is written (pow in the reading is a^b).
std::string Render(const std::vector<Node>& nodes, int at, const CompiledExpression& names) {
  // -x^2 + 1 gives "((-(x^2)) + 1)". The names are looked up by the nodes' indices, so they must
  // be the list left by KeepUsedVariables().
  const Node& node = nodes[static_cast<std::size_t>(at)];
  auto arg = [&](std::size_t i) { return Render(nodes, node.args[i], names); };
  switch (node.kind) {
    case Kind::kNumber: return NumberText(node.number);
    case Kind::kVariable: return names.variables[static_cast<std::size_t>(node.index)];
    case Kind::kParameter: return names.parameters[static_cast<std::size_t>(node.index)];
    case Kind::kNegate: return "(-" + arg(0) + ")";
    case Kind::kSelect: return "(" + arg(0) + " ? " + arg(1) + " : " + arg(2) + ")";
    case Kind::kBinary: {
      std::string op(OperatorText(node.op));
      if (op.front() != ' ') op = " " + op + " ";
      return "(" + arg(0) + op + arg(1) + ")";
    }
    case Kind::kCall: break;
  }
  const std::string_view name = kFunctions[static_cast<std::size_t>(node.index)].name;
  if (name == "pow" && node.args.size() == 2) return "(" + arg(0) + "^" + arg(1) + ")";
  std::string text = std::string(name) + "(";
  for (std::size_t i = 0; i < node.args.size(); ++i) text += (i ? ", " : "") + arg(i);
  return text + ")";
}

// Post-order code; `top` follows the stack so that the program knows its depth.
class Emitter {
 public:
  Emitter(const std::vector<Node>& nodes, Program& program) : nodes_(nodes), program_(program) {}

  // The code emitted for a node leaves exactly one more entry on the stack than there was before
  // it, whatever its kind. The callers' counting relies on that.
  void Emit(int at) {
    const Node& node = nodes_[static_cast<std::size_t>(at)];
    const auto index = static_cast<uint16_t>(node.index);
    switch (node.kind) {
      case Kind::kNumber: return Push(Instruction{Op::kConstant, 0, node.number});
      case Kind::kVariable: return Push(Instruction{Op::kVariable, index, 0.0});
      case Kind::kParameter: return Push(Instruction{Op::kParameter, index, 0.0});
      case Kind::kNegate:
        Emit(node.args[0]);
        // Replaces the top entry, so top_ does not change.
        return program_.code.push_back(Instruction{Op::kNegate, 0, 0.0});
      case Kind::kBinary:
      case Kind::kSelect:
        for (const int arg : node.args) Emit(arg);
        // A binary operation takes two entries and leaves one, a net 1; a select takes three, a
        // net 2. Both branches of a select are emitted, so both are computed whichever is taken.
        return Pop(static_cast<int>(node.args.size()) - 1, Instruction{node.op, 0, 0.0});
      case Kind::kCall: return EmitCall(node);
    }
  }

  // The value of a number, or of a negated one.
  std::optional<double> Constant(int at) const {
    // Sees through signs only: -2 and -(-2) count as constants, 1 + 1 does not, and as an exponent
    // it takes the general kPower.
    const Node& node = nodes_[static_cast<std::size_t>(at)];
    if (node.kind == Kind::kNumber) return node.number;
    if (node.kind != Kind::kNegate) return std::nullopt;
    const std::optional<double> inner = Constant(node.args[0]);
    if (!inner) return std::nullopt;
    return -*inner;
  }

 private:
  void Push(Instruction instruction) {
    program_.code.push_back(instruction);
    // depth keeps the highest top_ reached. a + b * x pushes three entries before it combines any,
    // so it needs 3; b * x + a needs only 2.
    program_.depth = std::max(program_.depth, ++top_);
  }
  // `count` is the net loss of entries: the operands taken less the one result.
  void Pop(int count, Instruction instruction) {
    program_.code.push_back(instruction);
    top_ -= count;
  }
  // min and max of more than two arguments: chained pairwise, left to right.
  void EmitCall(const Node& node) {
    const FunctionEntry& entry = kFunctions[static_cast<std::size_t>(node.index)];
    // pow has instructions of its own, so it must leave before the general call is built.
    if (entry.name == "pow") return EmitPower(node);
    const Instruction call{Op::kCall, static_cast<uint16_t>(node.index), 0.0};
    const int count = static_cast<int>(node.args.size());
    if (!entry.variadic) {
      for (const int arg : node.args) Emit(arg);
      return Pop(count - 1, call);
    }
    // min(a, b, c) becomes a, b, min, c, min. Combining at once keeps two entries where pushing
    // all the arguments first would need three. Call() has already checked the number of
    // arguments.
    Emit(node.args[0]);
    for (int i = 1; i < count; ++i) {
      Emit(node.args[static_cast<std::size_t>(i)]);
      Pop(1, call);
    }
  }

  // a^b, and a^c for a constant c with no logarithm in its derivative.
  void EmitPower(const Node& node) {
    Emit(node.args[0]);
    if (const std::optional<double> exponent = Constant(node.args[1])) {
      // The exponent travels in the instruction and is never pushed, so the base's entry becomes
      // the result and top_ stays as it is.
      return program_.code.push_back(Instruction{Op::kPowerConstant, 0, *exponent});
    }
    Emit(node.args[1]);
    Pop(1, Instruction{Op::kPower, 0, 0.0});
  }

  const std::vector<Node>& nodes_;
  Program& program_;
  int top_ = 0;
};

// The variables become x and the columns the expression names, in the order
// given; the nodes are renumbered to match.
void KeepUsedVariables(std::vector<Node>& nodes, std::vector<std::string>& variables) {
  std::vector<bool> used(variables.size(), false);
  // x stays even when the expression does not name it, because variable 0 of a program is x. This
  // also requires a list that is not empty.
  used[0] = true;
  for (const Node& node : nodes) {
    if (node.kind == Kind::kVariable) used[static_cast<std::size_t>(node.index)] = true;
  }
  // With x, u, v, w and the expression x + w, this becomes 0, -1, -1, 1 and w changes from 3 to 1.
  // The -1 never reaches a node, since every variable a node names was marked above.
  std::vector<int> renumbered(variables.size(), -1);
  std::vector<std::string> kept;
  for (std::size_t v = 0; v < variables.size(); ++v) {
    if (!used[v]) continue;
    renumbered[v] = static_cast<int>(kept.size());
    kept.push_back(variables[v]);
  }
  for (Node& node : nodes) {
    if (node.kind == Kind::kVariable) node.index = renumbered[static_cast<std::size_t>(node.index)];
  }
  variables = std::move(kept);
}

}  // namespace

// On success `variables` tells the caller which columns to pass and in which order. On failure
// `error` is set, and `compiled` may hold names but no code.
bool ReadExpression(std::string_view text, std::span<const std::string> columns,
                    CompiledExpression& compiled, ReadError& error) {
  // Clears what an earlier call left. `text` and `columns` must therefore not refer to strings
  // inside `compiled`.
  compiled = CompiledExpression{};
  compiled.variables.emplace_back("x");
  for (const std::string& column : columns) {
    // A column called x, or one whose name came before, is dropped: the name keeps meaning the
    // first.
    if (std::find(compiled.variables.begin(), compiled.variables.end(), column) ==
        compiled.variables.end()) {
      compiled.variables.push_back(column);
    }
  }
  Parser parser(text, compiled);
  const std::optional<int> root = parser.Read();
  if (!root) {
    error = parser.error();
    return false;
  }
  // Must come before Emit() and Render(), which both use the new indices.
  KeepUsedVariables(parser.nodes(), compiled.variables);
  Emitter(parser.nodes(), compiled.program).Emit(*root);
  // Both counts are taken last, when the parameters have all been met and the unused columns are
  // gone.
  compiled.program.parameters = static_cast<int>(compiled.parameters.size());
  compiled.program.variables = static_cast<int>(compiled.variables.size());
  compiled.reading = Render(parser.nodes(), *root, compiled);
  return true;
}

}  // namespace tarnex::expr
