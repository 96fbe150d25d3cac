// _tarnex.LegacyLibrary: MRQMIN, FUNCS and CASE over numpy arrays, on a
// tarnex::LegacyLibrary (a library state of the object's own). The arrays the C
// routines write are updated in place and the error code is returned, as the C
// routines do; an array that could not be updated in place (wrong dtype, not
// contiguous, read-only, wrong size, memory shared with another that is written)
// is refused before the library runs, never copied. Kept between calls: what
// the library keeps, inside the object.

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "bindings.h"
#include "tarnex/legacy.h"

namespace tarnex_python {
namespace {

constexpr std::size_t kFormulaLength = 80;
constexpr std::size_t kMatrixSize = 20 * 20;
constexpr int16_t kLeadingDimension = 20;
constexpr py::ssize_t kMaxPoints = 32767;
// A formula can refer to p[0] to p[99] whatever n is, and FUNCS writes at least
// two derivatives: the library gets padded copies of p and D, so that no
// reference leaves them.
constexpr std::size_t kParameterRoom = 101;

using Text = std::array<char, kFormulaLength>;

// A formula given as str or bytes (read) or bytearray (read and written back).
class Formula {
 public:
  explicit Formula(const py::object& text) : object_(text) {
    text_.fill(' ');
    std::string bytes;
    if (py::isinstance<py::bytearray>(text)) {
      bytes.assign(PyByteArray_AsString(text.ptr()),
                   static_cast<std::size_t>(PyByteArray_Size(text.ptr())));
    } else if (py::isinstance<py::bytes>(text)) {
      bytes = text.cast<std::string>();
    } else if (py::isinstance<py::str>(text)) {
      bytes = text.cast<std::string>();
    } else {
      throw py::type_error("the formula must be str, bytes or bytearray");
    }
    if (bytes.size() > kFormulaLength) {
      throw py::value_error("the formula has " + std::to_string(bytes.size()) +
                            " bytes: the library takes at most 80");
    }
    length_ = bytes.size();
    std::copy(bytes.begin(), bytes.end(), text_.begin());
  }
  char* data() { return text_.data(); }
  // Writes the text back into a bytearray; returns it as str.
  std::string Finish() {
    if (py::isinstance<py::bytearray>(object_)) {
      char* target = PyByteArray_AsString(object_.ptr());
      std::copy_n(text_.begin(), length_, target);
    }
    return std::string(text_.data(), length_);
  }

 private:
  py::object object_;
  Text text_;
  std::size_t length_ = 0;
};

// A writable, C-contiguous numpy array of exactly the dtype T, for in-place use.
template <typename T>
py::array_t<T> InPlace(const py::object& object, const char* what, const char* dtype) {
  if (!py::isinstance<py::array>(object)) {
    throw py::type_error(std::string(what) + " must be a numpy array of " + dtype +
                         " (it is updated in place)");
  }
  const py::array array = py::reinterpret_borrow<py::array>(object);
  if (!array.dtype().is(py::dtype::of<T>())) {
    throw py::type_error(std::string(what) + " must have dtype " + dtype + ", not " +
                         py::str(array.dtype()).cast<std::string>());
  }
  if (!array.writeable()) throw py::value_error(std::string(what) + " is read-only");
  const bool c_order = (array.flags() & py::array::c_style) != 0;
  const bool f_order = (array.flags() & py::array::f_style) != 0;
  if (!c_order && !f_order) throw py::value_error(std::string(what) + " is not contiguous");
  return py::reinterpret_borrow<py::array_t<T>>(array);
}

// A 20 x 20 matrix, column by column as the library stores it: a Fortran-order
// (20, 20) array, so that m[r, c] is the library's element (r + 1, c + 1), or a
// flat array of 400.
py::array_t<double> Matrix(const py::object& object, const char* what) {
  py::array_t<double> array = InPlace<double>(object, what, "float64");
  const bool square = array.ndim() == 2 && array.shape(0) == 20 && array.shape(1) == 20 &&
                      (array.flags() & py::array::f_style) != 0;
  const bool flat = array.ndim() == 1 && array.size() == static_cast<py::ssize_t>(kMatrixSize);
  if (!square && !flat) {
    throw py::value_error(std::string(what) +
                          " must be a (20, 20) array in Fortran order or 400 values");
  }
  return array;
}

py::array_t<double> Scalar(const py::object& object, const char* what) {
  py::array_t<double> array = InPlace<double>(object, what, "float64");
  if (array.size() != 1) throw py::value_error(std::string(what) + " must hold exactly 1 value");
  return array;
}

int16_t Count(py::ssize_t count, py::ssize_t limit, const char* what) {
  if (count > limit) {
    throw py::value_error(std::string(what) + " " + std::to_string(count) +
                          " does not fit the library's 16-bit count");
  }
  return static_cast<int16_t>(count);
}

int16_t Small(int value, const char* what) {
  if (value < INT16_MIN || value > INT16_MAX) {
    throw py::value_error(std::string(what) + " " + std::to_string(value) +
                          " does not fit the library's 16-bit integers");
  }
  return static_cast<int16_t>(value);
}

// The bytes of an array that the library writes, by the name of its argument.
struct Written {
  const char* name;
  std::uintptr_t begin;
  std::uintptr_t end;
};

template <typename T>
Written Bytes(const char* name, const py::array_t<T>& array) {
  const auto begin = reinterpret_cast<std::uintptr_t>(array.data());
  return Written{name, begin, begin + static_cast<std::uintptr_t>(array.nbytes())};
}

// Two arguments on the same memory (V = H, a view of p as chi-square): the
// library writes each as its own, so the one would overwrite the other.
void RefuseShared(std::initializer_list<Written> arrays) {
  for (auto a = arrays.begin(); a != arrays.end(); ++a) {
    for (auto b = a + 1; b != arrays.end(); ++b) {
      if (a->begin < b->end && b->begin < a->end) {
        throw py::value_error(std::string(a->name) + " and " + b->name +
                              " share memory: each needs an array of its own");
      }
    }
  }
}

// Padded copies of the parameter-sized arrays, written back after the call.
template <typename T>
std::vector<T> Padded(const py::array_t<T>& array, std::size_t room) {
  std::vector<T> values(std::max(room, static_cast<std::size_t>(array.size()) + 1), T{});
  std::copy_n(array.data(), array.size(), values.begin() + 1);
  return values;
}

template <typename T>
void WriteBack(const std::vector<T>& values, py::array_t<T>& array) {
  std::copy_n(values.begin() + 1, array.size(), array.mutable_data());
}

int Mrqmin(tarnex::LegacyLibrary& library, const DoubleArray& x, const DoubleArray& y,
           const DoubleArray& sigma, const py::object& covariance_object,
           const py::object& p_object, const py::object& selection_object, int m,
           const py::object& curvature_object, const py::object& chi_square_object,
           const py::object& lambda_object, int model, const py::object& formula_object) {
  const std::vector<double> xs = Vector(x, "x");
  const std::vector<double> ys = Vector(y, "y");
  const std::vector<double> sigmas = Vector(sigma, "sigma");
  if (ys.size() != xs.size() || sigmas.size() != xs.size()) {
    throw py::value_error("x, y and sigma must have the same length");
  }
  py::array_t<double> covariance = Matrix(covariance_object, "covariance");
  py::array_t<double> curvature = Matrix(curvature_object, "curvature");
  py::array_t<double> p = InPlace<double>(p_object, "p", "float64");
  py::array_t<int16_t> selection = InPlace<int16_t>(selection_object, "selection", "int16");
  py::array_t<double> chi_square = Scalar(chi_square_object, "chi_square");
  py::array_t<double> lambda = Scalar(lambda_object, "lamda");
  if (p.ndim() != 1 || selection.ndim() != 1 || selection.size() != p.size()) {
    throw py::value_error("p and selection must be 1-D and of the same length");
  }
  RefuseShared({Bytes("covariance", covariance), Bytes("p", p), Bytes("selection", selection),
                Bytes("curvature", curvature), Bytes("chi_square", chi_square),
                Bytes("lamda", lambda)});
  const int16_t points = Count(static_cast<py::ssize_t>(xs.size()), kMaxPoints, "point count");
  const int16_t n = Count(p.size(), INT16_MAX, "parameter count");
  const int16_t fitted = Small(m, "m");
  const int16_t number = Small(model, "model");
  Formula formula(formula_object);
  std::vector<double> parameters = Padded(p, kParameterRoom);
  std::vector<int16_t> indices = Padded(selection, kParameterRoom);
  int16_t error = 0;
  library.Mrqmin(xs.data(), ys.data(), sigmas.data(), covariance.mutable_data(), &points,
                 parameters.data() + 1, &n, indices.data() + 1, &fitted, curvature.mutable_data(),
                 &kLeadingDimension, chi_square.mutable_data(), lambda.mutable_data(), &number,
                 formula.data(), &error);
  WriteBack(parameters, p);
  WriteBack(indices, selection);
  formula.Finish();
  return error;
}

py::tuple Funcs(tarnex::LegacyLibrary& library, double x, const DoubleArray& p_in, int model,
                const py::object& formula_object) {
  const std::vector<double> given = Vector(p_in, "p");
  const int16_t n = Count(static_cast<py::ssize_t>(given.size()), INT16_MAX, "parameter count");
  const int16_t number = Small(model, "model");
  Formula formula(formula_object);
  std::vector<double> p(std::max(kParameterRoom, given.size() + 1), 0.0);
  std::copy(given.begin(), given.end(), p.begin() + 1);
  std::vector<double> derivatives(std::max<std::size_t>(kParameterRoom, given.size()), 0.0);
  double value = 0.0;
  int16_t error = 0;
  library.Funcs(&x, p.data() + 1, &value, derivatives.data(), &n, &number, formula.data(), &error);
  formula.Finish();
  derivatives.resize(given.size());
  return py::make_tuple(value, py::array_t<double>(static_cast<py::ssize_t>(derivatives.size()),
                                                   derivatives.data()),
                        static_cast<int>(error));
}

std::string Case(const py::object& text) {
  Formula formula(text);
  tarnex::LegacyLibrary::Case(formula.data());
  return formula.Finish();
}

}  // namespace

void BindLegacy(py::module_& module) {
  py::class_<tarnex::LegacyLibrary>(module, "LegacyLibrary",
                                    "A freshly loaded library: MRQMIN, FUNCS and CASE on a state "
                                    "of its own.")
      .def(py::init<>())
      .def("mrqmin", &Mrqmin, py::arg("x"), py::arg("y"), py::arg("sigma"), py::arg("covariance"),
           py::arg("p"), py::arg("selection"), py::arg("m"), py::arg("curvature"),
           py::arg("chi_square"), py::arg("lamda"), py::arg("model"), py::arg("formula") = "",
           "One MRQMIN call; covariance, p, selection, curvature, chi_square and lamda (and a "
           "bytearray formula) are updated in place. Returns the error code.")
      .def("funcs", &Funcs, py::arg("x"), py::arg("p"), py::arg("model"), py::arg("formula") = "",
           "FUNCS at one abscissa: (value, derivatives, error code).")
      .def_static("case", &Case, py::arg("text"),
                  "CASE: the normalised text (a bytearray is also normalised in place).");
}

}  // namespace tarnex_python
