// The random formula writer and the mutations of its formulas. Every draw is a
// statement of its own, so that the formulas of a seed do not depend on the
// order in which a compiler evaluates the operands of "+".
#include "support/random_formula.h"

#include <string_view>
#include <utility>

namespace tarnex::test_support {
namespace {

constexpr const char* kOperators[] = {"*", "/", "+", "-", "^", "e"};
// Indices around every edge of the index rule: rounding of halves, 0, the
// ends of the tables and arrays, and beyond.
constexpr const char* kEdgeIndices[] = {"1",   "1",  "2",    "3",   "1.4",   "1.5",  "2.499999",
                                        "0.5", "0",  "0.49", "4",   "5",     "9",    "10",
                                        "19",  "20", "21",   "99",  "99.49", "99.5", "-0.2",
                                        "-1",  ".5", "1.",   "100", "2.5",   "0.51"};
constexpr const char* kComputedIndices[] = {"p[1]",      "1+1",    "2-1",      "asig[2]+1",
                                            "p[2]/p[2]", "0.5*2",  "i[1]+1",   "[1]",
                                            "p[1]^0",    "y[1]+2", "sin[0]+1", "asig[1]"};
// The name tokens carry an opening bracket and no closing one, so inserting one usually leaves the
// brackets unbalanced.
constexpr const char* kTokens[] = {",",      "*",    "/",    "+",     "-",     "^",     "e",
                                   "]",      "i[",   "p[",   "asig[", "y[",    "log[",  "exp[",
                                   "log10[", "sin[", "cos[", "tan[",  "asin[", "acos[", "atan[",
                                   "[",      ".",    " ",    "1",     "p[1]",  ",,",    "2 3"};

}  // namespace

std::string FormulaWriter::Formula() {
  // The count runs from 8 to 17, so some of these lists stay at ten results or fewer.
  if (language_.lists && random_.OneIn(40)) {
    return Literals(8 + random_.Below(10));  // past ten results
  }
  // With lists, a third of the formulas draw 1 to 4 expressions. Without them, second_expression
  // is the "one in n" chance of a second; zero or less turns it off before OneIn could take a
  // remainder by zero.
  std::size_t expressions = 1;
  if (language_.lists) {
    if (random_.OneIn(3)) expressions = 1 + random_.Below(4);
  } else if (language_.second_expression > 0 &&
             random_.OneIn(static_cast<std::size_t>(language_.second_expression))) {
    expressions = 2;
  }
  std::string out = Gap();
  for (std::size_t e = 0; e < expressions; ++e) {
    if (e > 0) {
      out += Gap();
      out += ",";
      out += Gap();
    }
    out += Expression(0);
  }
  return out + Gap();
}

std::string FormulaWriter::Expression(int depth) {
  std::string out = Operand(depth, true);
  const int limit = depth == 0 ? language_.top_operators : language_.nested_operators;
  // Draws 0 to limit - 1 operators, so a limit of 1 gives a lone operand and a limit of 0 would
  // divide by zero in Below.
  const std::size_t operators = random_.Below(static_cast<std::size_t>(limit));
  for (std::size_t k = 0; k < operators; ++k) {
    const std::string_view op = random_.Pick(kOperators);
    out += Gap();
    out += op;
    out += Gap();
    out += Operand(depth, op == "^" || op == "e");
  }
  return out;
}

std::string FormulaWriter::Operand(int depth, bool may_sign) {
  // At the nesting limit only cases 0 to 5 can be drawn: a literal or a reference with a plain
  // index, half the time each. None of them calls Expression again, which is what ends the
  // recursion; every deeper call passes depth + 1.
  switch (random_.Below(depth >= language_.nesting ? 6 : 10)) {
    case 0:
    case 1:
    case 2: return Literal(may_sign);
    case 3:
    case 4:
    case 5: return Reference(depth, false);
    case 6: return Reference(depth, language_.computed_indices);
    case 7:
    case 8: {
      // The name is drawn in its own statement, before the argument's draws. Its text must already
      // hold the opening bracket, since only the closing one is added here.
      std::string out = PickFrom(language_.functions);
      return out + Expression(depth + 1) + "]";
    }
    default: return "[" + Expression(depth + 1) + "]";
  }
}

std::string FormulaWriter::Reference(int depth, bool computed) {
  std::string out = PickFrom(language_.references);
  // An entry must not be empty, because back() needs a last character. One that does not end in
  // "]" has to bring its own opening bracket.
  if (out.back() == ']') return out;  // a whole reference
  out += computed ? ComputedIndex(depth) : Index();
  return out + "]";
}

// Mostly an index that names an element; now and then one at or past an edge
// of the index rule, or any literal.
std::string FormulaWriter::Index() {
  if (language_.index_edges) {
    if (random_.OneIn(30)) return Literal(true);
    if (random_.OneIn(15)) return random_.Pick(kEdgeIndices);
  }
  return PickFrom(language_.indices);
}

// An index computed at every evaluation: mostly small, sometimes anything.
std::string FormulaWriter::ComputedIndex(int depth) {
  // Operand asks for a computed index only below the nesting limit, so this expression starts at
  // the limit at the deepest.
  if (random_.OneIn(3)) return Expression(depth + 1);
  return random_.Pick(kComputedIndices);
}

std::string FormulaWriter::Literals(std::size_t expressions) {
  std::string out = Literal(true);
  for (std::size_t e = 1; e < expressions; ++e) out += "," + Literal(true);
  return out;
}

// Literals are signed only where a sign is read as one.
std::string FormulaWriter::Literal(bool may_sign) {
  std::string sign;
  if (language_.signs && may_sign && random_.OneIn(4)) sign = random_.OneIn(2) ? "-" : "+";
  // When written_literals is off the test stops before OneIn, so no draw is used up; changing the
  // order would change the formulas of every seed.
  if (!language_.written_literals || random_.OneIn(3)) {
    return sign + PickFrom(language_.literals);
  }
  std::string digits;
  const std::size_t whole = random_.Below(5);
  for (std::size_t k = 0; k < whole; ++k) digits += static_cast<char>('0' + random_.Below(10));
  // Without whole digits the point is forced and at least one digit follows, so neither an empty
  // literal nor a lone "." comes out. With whole digits the fraction may be empty, as in "12.".
  if (whole == 0 || random_.OneIn(2)) {
    digits += '.';
    const std::size_t fraction = random_.Below(6) + (whole == 0 ? 1 : 0);
    for (std::size_t k = 0; k < fraction; ++k) {
      digits += static_cast<char>('0' + random_.Below(10));
    }
  }
  return sign + digits;
}

std::string FormulaWriter::Gap() {
  if (!language_.blanks || !random_.OneIn(10)) return "";
  return random_.OneIn(4) ? "  " : " ";
}

std::string Mutate(std::string text, Random& random) {
  const std::size_t rounds = 1 + random.Below(3);
  for (std::size_t round = 0; round < rounds; ++round) {
    // The position is drawn anew each round, from the text the previous round left. For an empty
    // text it is 0, where insert is still valid; the cases that read or erase a character test for
    // empty themselves.
    const std::size_t at = text.empty() ? 0 : random.Below(text.size());
    switch (random.Below(14)) {
      case 0:
        if (!text.empty()) text.erase(at, 1);
        break;
      case 1:
        if (!text.empty()) text.insert(at, 1, text[at]);
        break;
      case 2:
        // Any byte value can land here, zero included, so the result has to be handled by its size
        // and not as a terminated string.
        if (!text.empty()) text[at] = static_cast<char>(random.Below(256));
        break;
      case 3: text.insert(at, random.OneIn(2) ? " " : "  "); break;
      case 4: text.insert(at, random.Pick(kTokens)); break;
      case 5:
        // The last character has no right neighbour, so drawing it leaves the text unchanged in
        // this round.
        if (text.size() >= 2 && at + 1 < text.size()) std::swap(text[at], text[at + 1]);
        break;
      case 6: text.insert(0, random.Pick(kTokens)); break;
      case 7: text += random.Pick(kTokens); break;
      case 8:
        // Removes the first closing bracket at or after the position; if none follows, an opening
        // one is inserted instead.
        if (const std::size_t close = text.find(']', at); close != std::string::npos) {
          text.erase(close, 1);
        } else {
          text.insert(at, "[");
        }
        break;
      case 9:
        for (char& c : text) {
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        break;
      case 10: text.insert(at, random.OneIn(2) ? ",," : ",,,"); break;
      case 11:
        text.insert(at, random.OneIn(2) ? "99999999999999999999.5" : "0.00000000000000000001");
        break;
      // Keeps only the characters before the position; position 0 empties the text, and later
      // rounds may then build on nothing.
      case 12: text.resize(at); break;
      default: text.insert(at, random.OneIn(2) ? "e" : "]"); break;
    }
  }
  return text;
}

std::string MutateSlightly(std::string text, Random& random) {
  static constexpr std::string_view kNoise = ",*/+-^e][ p1.";
  // Returns before any draw, since Below(0) would take a remainder by zero.
  if (text.empty()) return text;
  const std::size_t at = random.Below(text.size());
  if (random.OneIn(2)) {
    text.erase(at, 1);
  } else {
    // Inserts before an existing character, so this never appends at the end.
    text.insert(at, 1, kNoise[random.Below(kNoise.size())]);
  }
  return text;
}

std::string Shout(std::string text) {
  // Each replacement is one character for one, so the length stays the same: "sin[p[1]]" becomes
  // "SIN(P(1))".
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '[') c = '(';
    if (c == ']') c = ')';
  }
  return text;
}

}  // namespace tarnex::test_support
