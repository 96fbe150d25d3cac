// Tests of the data file reader: layouts, column choice and the errors that
// name the file and the line.
#include "cli/data_file.h"

#include <gtest/gtest.h>

#include <sstream>
#include <variant>

namespace {

using cli::DataSet;

// Wraps the text in a string stream, so no case needs a file on disk; "data.txt" is just the label
// that comes back at the front of the messages. The result holds a DataSet on success and the
// message text on failure. An empty column list leaves the choice of columns to the reader.
std::variant<DataSet, std::string> Read(const std::string& text,
                                        const std::vector<std::string>& columns = {}) {
  std::istringstream in(text);
  return cli::ReadData(in, "data.txt", columns);
}

// One input text and the points it must give. An empty columns list asks for the reader's own
// choice, and an empty sigma means that the points carry none.
struct LayoutCase {
  const char* name;
  const char* text;
  std::vector<std::string> columns;
  std::vector<double> x, y, sigma;
  std::vector<int> lines;
};

// Each layout goes through the reader once and all four vectors are compared whole, so a point too
// many, a point lost or a swapped column fails its case.
TEST(DataFile, ReadsTheLayoutsThatUsersWrite) {
  const LayoutCase cases[] = {
      {"blank-separated, two columns", "1 2\n3 4\n", {}, {1, 3}, {2, 4}, {}, {1, 2}},
      {"tabs and a third column is sigma", "1\t2\t0.5\n3\t4\t0.25\n", {}, {1, 3}, {2, 4},
       {0.5, 0.25}, {1, 2}},
      {"CSV with a header and comments",
       "# measured\nt,counts,err\n0,10,1 # first\n\n1.5,+20,2\n", {}, {0, 1.5}, {10, 20},
       {1, 2}, {3, 5}},
      {"columns by name", "a b c d\n1 2 3 4\n5 6 7 8\n", {"d", "b"}, {4, 8}, {2, 6}, {}, {2, 3}},
      {"columns by number, sigma picked", "1 2 3 4\n5 6 7 8\n", {"2", "1", "4"}, {2, 6}, {1, 5},
       {4, 8}, {1, 2}},
      {"exponents and signs", "-1e-3, 2.5E+2\n", {}, {-0.001}, {250}, {}, {1}},
      {"quoted header", "\"x\",\"y\"\n1,2\n", {"x", "y"}, {1}, {2}, {}, {2}},
      {"rows of empty fields, as spreadsheets export them, are blank lines",
       ",,\nx,y\n1,2\n, \n3,4\n,,\n", {}, {1, 3}, {2, 4}, {}, {3, 5}},
      // Tabs in a row are one separator where they align columns, but an empty
      // cell where a row has too few fields otherwise: z stays in column 3.
      {"a tab-separated file with an empty cell keeps its columns in place",
       "x\ty\tz\tw\n1\t2\t7\t0.5\n2\t\t9\t0.5\n3\t6\t8\t\n", {"x", "z"}, {1, 2, 3},
       {7, 9, 8}, {}, {2, 3, 4}},
      {"tabs that align columns are one separator", "energy_keV\tcounts\n1.5\t\t52\n", {},
       {1.5}, {52}, {}, {2}},
      // Two tabs that align a row are no empty cell where another row is short.
      {"tabs that align columns, a row without the last one",
       "energy_keV\tcounts\tsigma\tnote\n1.5\t\t52\t7.2\tok\n2.5\t\t40\t6.3\n", {}, {1.5, 2.5},
       {52, 40}, {7.2, 6.3}, {2, 3}},
      {"tabs that align the header, a row without the last column",
       "x\t\ty\t\tz\n1\t\t2\t\t3\n4\t\t5\n", {"x", "y"}, {1, 4}, {2, 5}, {}, {2, 3}},
      {"blank-separated rows that end in tabs", "x y z\n1 2\t\t\n3 4\t\t\n", {"x", "y"},
       {1, 3}, {2, 4}, {}, {2, 3}},
      {"a tab-separated file whose rows end in a tab keeps an empty cell in place",
       "x\ty\tz\tw\t\n1\t2\t7\t0.5\t\n2\t\t9\t0.5\t\n", {"x", "z"}, {1, 2}, {7, 9}, {}, {2, 3}},
      {"CSV with every field quoted, as spreadsheets export it",
       "\"x\",\"y\",\"s\"\n\"1\", \"2\",\"0.5\"\n3,\"4\",0.25\n", {}, {1, 3}, {2, 4},
       {0.5, 0.25}, {2, 3}},
      {"a quoted CSV field holds a comma", "\"time, s\",\"counts\"\n1,2\n3,\"4\"\n",
       {"time, s", "counts"}, {1, 3}, {2, 4}, {}, {2, 3}},
      {"a quoted CSV header with a comma and a doubled quote",
       "\"rate \"\"net\"\", per s\",y\n1,2\n3,4\n", {"y", "rate \"net\", per s"}, {2, 4}, {1, 3},
       {}, {2, 3}},
      {"index is the row number of the point", "# y\n3\n\n5\n", {"index", "1"}, {1, 2}, {3, 5},
       {}, {2, 4}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = Read(c.text, c.columns);
    // The message after << is evaluated only when the assertion fails, and then the variant does
    // hold a string; on success the std::get would throw.
    ASSERT_TRUE(std::holds_alternative<DataSet>(read)) << std::get<std::string>(read);
    const DataSet& data = std::get<DataSet>(read);
    // Exact comparison of doubles works here because the text and the literal name the same
    // decimal number, as "-1e-3" and -0.001 do, and both are to become the nearest double.
    EXPECT_EQ(data.x, c.x);
    EXPECT_EQ(data.y, c.y);
    EXPECT_EQ(data.sigma, c.sigma);
    EXPECT_EQ(data.lines, c.lines);
  }
}

// Without a column list the names come from the header in file order; the third one belongs to the
// column that is taken as sigma.
TEST(DataFile, HeaderNamesTheColumns) {
  auto read = Read("energy counts sigma\n1 2 3\n");
  ASSERT_TRUE(std::holds_alternative<DataSet>(read));
  EXPECT_EQ(std::get<DataSet>(read).names, (std::vector<std::string>{"energy", "counts", "sigma"}));
}

// One input that must be refused, with the complete message expected for it.
struct ErrorCase {
  const char* name;
  // A std::string keeps its length, which the UTF-32 case needs: it is built from exactly 8 bytes,
  // and a plain C string would end at the first NUL after the byte-order mark.
  std::string text;  // may hold NUL bytes
  std::vector<std::string> columns;
  const char* message;
};

// Messages are compared whole, so the wording, the quotes and the line and column numbers, both
// counted from 1, are all part of what is tested. A change of wording in the reader has to be made
// here as well.
TEST(DataFile, ALineThatIsNotNumbersIsAnErrorNamingFileAndLine) {
  const ErrorCase cases[] = {
      {"text in a number column", "1 2\n3 abc\n", {}, "data.txt:2: \"abc\" in column 2 is not a number"},
      {"text after the header", "x y\n1 2\nnone 4\n", {}, "data.txt:3: \"none\" in column 1 is not a number"},
      {"too few columns", "1 2 3\n4 5\n", {}, "data.txt:2: 2 columns, but the sigma column is column 3"},
      {"one column only", "1\n2\n", {}, "data.txt:1: 1 column, but the y column is column 2"},
      {"a number glued to text", "1 2x\n", {}, "data.txt:1: \"2x\" in column 2 is not a number"},
      {"an empty cell of a tab-separated file, in its column", "x\ty\tz\n1\t2\t3\n4\t\t6\n", {},
       "data.txt:3: \"\" in column 2 is not a number"},
      {"a number too large for a double", "1 2\n3 -1e400\n", {},
       "data.txt:2: \"-1e400\" in column 2 is a number beyond the range of a double (about "
       "1.8e308)"},
      // Its NUL bytes are left out here: the byte-order mark is what is seen.
      {"UTF-16 text, as a spreadsheet saves Unicode text", "\xFF\xFEx\ty\n1\t2\n", {},
       "data.txt:1: the file is UTF-16 text (its byte-order mark says so), which is not read: "
       "save it as UTF-8"},
      {"UTF-32 text", std::string("\xFF\xFE\0\0x\0\0\0", 8), {},
       "data.txt:1: the file is UTF-32 text (its byte-order mark says so), which is not read: "
       "save it as UTF-8"},
      {"empty file", "", {}, "data.txt: no data points"},
      {"only comments and a header", "# nothing\nx y\n", {}, "data.txt: no data points"},
      {"unknown column name", "x y\n1 2\n", {"x", "z"}, "data.txt: no column named \"z\" (the columns are \"x\", \"y\")"},
      {"unknown column name of a wide file", "a b c d e f g h i j k l m\n1 2 3 4 5 6 7 8 9 10 11 12 13\n",
       {"a", "n"},
       "data.txt: no column named \"n\" (the columns are \"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\", "
       "\"h\", \"i\", \"j\", \"k\", \"l\", ...)"},
      {"a name without a header", "1 2\n", {"x", "y"}, "data.txt: no column named \"x\" (the file has no header row)"},
      {"column zero", "1 2\n", {"0", "1"}, "--columns: \"0\" is not a column number (they start at 1)"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = Read(c.text, c.columns);
    // Must be fatal: std::get<std::string> on a variant that holds a DataSet would throw instead
    // of reporting the case.
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    EXPECT_EQ(std::get<std::string>(read), c.message);
  }
}

// Numbers too large for a double are refused, while numbers too small are read as 0. Digits and
// exponent count together: "0.1e310" is 1e309 and fails, "1000e-330" is 1e-327, below the smallest
// double of about 4.9e-324, and gives 0. A decimal comma, a doubled sign, hexadecimal and empty
// text are no numbers.
TEST(DataFile, NumbersAreReadWithoutTheLocale) {
  struct NumberCase { const char* text; bool ok; double value; };
  const NumberCase cases[] = {
      {"1.5", true, 1.5}, {"+2", true, 2.0}, {"-0.25", true, -0.25}, {"1e3", true, 1000.0},
      {" 7 ", true, 7.0}, {"1,5", false, 0}, {"--1", false, 0}, {"", false, 0}, {"0x10", false, 0},
      {"1e999", false, 0}, {"1e-400", true, 0.0}, {"-2.5E-999", true, 0.0},
      {"0.0000000001e-320", true, 0.0}, {"0.1e310", false, 0}, {"1000e-330", true, 0.0},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    double value = 0.0;
    EXPECT_EQ(cli::ParseNumber(c.text, value), c.ok);
    // The value is compared only after a success; what the parser leaves in it after a refusal is
    // not laid down here.
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

}  // namespace
