#!/usr/bin/env bash
# Writes the seed corpora in fuzz/corpus/. The seeds are committed; run this
# only to rebuild them after a change of a target's input format.
#
# Values in the FUNCS and MRQMIN inputs are one byte each (see
# ByteReader::Double): byte b from 32 to 239 stands for (b - 136) / 8, so
# 0 = \x00 (from the table), 1 = \x90, 2 = \x98, 3 = \xa0, 4 = \xa8, 5 = \xb0,
# 0.5 = \x8c, -1 = \x80; \x1d is NaN, \x1b infinity, \x13 99.5.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p corpus
cd corpus

seed() {  # seed DIR NAME PRINTF-FORMAT [ARGUMENT...]
  mkdir -p "$1"
  local dir=$1 name=$2
  shift 2
  printf "$@" >"$dir/$name"
}

# Model expressions: precedence, signs, names, columns, functions, faults.
seed expression decay 'a*exp(-b*x) + c'
seed expression precedence 'P1^2*x/(P2+x)^2'
seed expression conditional 'x < t ? a*x : a*t'
seed expression peaks 'gaussian(x, h1, c1, w1) + lorentzian(x, h2, c2, w2) + b0*exp(-b1*x)'
seed expression signs -- '-x^2 + 2^3^2 - -a/b/c'
seed expression columns 'b1*x + b2*x2^2 + sqrt(abs(t)) + max(a, b, 1e-3, .5, 2.)'
seed expression unknown_function 'a*sqr(x'
seed expression functions 'pow(x, a) + atan2(x, 1) + erf(x) + tanh(-x) + log10(pi*x)'
seed expression unfinished '(((('

# CASE: typed formulas, quotes, apostrophes, bytes from 80 hex up.
seed case typed 'P(1)*EXP(P(2)*ASIG(1))+P(3)'
seed case brackets 'A(B){C}   '
seed case apostrophes "X'Y'Z"
seed case quoted '"A(B)"C'
seed case unclosed 'P"Q(R'
seed case mixed_quotes "\"A'B'C\""
seed case high_bytes 'P(\xc4)*\xff{Z}'
seed case full "$(printf 'ABCDEFGHIJ%.0s' 1 2 3 4 5 6 7 8)"

# TXTNUM: literal texts, good and bad, one seed each.
literal=0
for text in '5' '5.' '-5.25' '+2.5' '.5' '-.5' '.' '0.000001' '3.141593' '0.99999' '40000' \
            '123456789012' '   ' '-' '1.2.3' '1.-5' 'abc' '1 2' '1. 5' ' +-7' '1.+5' \
            '99999999999999999999.99999999999999999999'; do
  literal=$((literal + 1))
  seed txtnum "literal$literal" '%s' "$text"
done

# FUNCS: formula line, then per call: control byte, parameter count + 1,
# abscissa, parameters, the error code held before the call.
funcs_one() {  # NAME FORMULA: n = 2, x = 5, p = (2, 3)
  seed funcs "$1" "$2\n\x00\x03\xb0\x98\xa0\x07"
}
funcs_one line 'p[1]*asig[1]+p[2]'
funcs_one blanks 'p[1] * asig[1]  p[2] -2 +.5'
funcs_one exponential 'p[1]*exp[0-p[2]*asig[1]]+p[3]'
funcs_one incomplete 'p[1]+'
funcs_one division '1/[asig[1]-5]'
funcs_one results '1,2,3,4,5,6,7,8,9,10,11,12'
funcs_one empty_first ',5'
funcs_one leading_operator '*2+3'
funcs_one no_opener '[p[1]2]'
funcs_one comma_in_bracket 'sin[1,2]'
funcs_one guards '10^74+1e73+0^3+2^-1+[-8^[1/3]]'
funcs_one functions 'log[0]+log10[1000]+exp[1000]+asin[2]+acos[p[1]]+tan[atan[1]*2]'
funcs_one indices 'p[1.5]+asig[0]+i[5]+y[9]+p[99.5]'
funcs_one literals '.5+5.+[-.5]+123456789012+0.000001+1.2.3'
funcs_one upper_case 'P(1)*ASIG(1)'
funcs_one all_blank ''
# A sequence: a fresh library, then formulas that read what earlier ones left.
seed funcs sequence 'p[1],p[2]\n\x00\x03\xb0\x98\xa0\x00\x02,5\n\x03\xb0\x98\xa0\x00\x02*2+3\n\x01\x90\x90\x00\x01\x02\x1d\x98\x00'
# Other models (control \x0c, then model + 2): 1, 4 with a zero denominator,
# 5, 6, 7, and 9.
seed funcs models '\n\x0c\x03\x04\x98\x98\x8c\x90\x00\x0c\x06\x04\x00\x98\x00\x00\x00\x0c\x07\x03\xb0\x90\x90\x00\x0c\x08\x03\xb0\x98\xa0\x00\x0c\x09\x04\x98\x98\xa0\xb0\x00\x0c\x0b\x03\xb0\x90\x90\x00'
# Parameter counts outside 1 to 20.
seed funcs counts 'p[1]\n\x00\x00\xb0\x00\x00\x17\xb0\x98\x98\x98\x98\x98\x98\x98\x98\x98\x98\x98\x98\x98\x98\x98\x98\x98\x98\x98\x98\x98\x98\x00'

# MRQMIN: formula line; point count, parameter count + 1, fitted count + 1,
# model index (0: 8, 8: model 6, 3: model 1), leading dimension (below \xf8:
# 20); x, y, sigma per point; parameters; selection mode (\x00 shuffle, then
# one byte per swap; \x01 raw entries); error code; one byte per call
# (\x00 initialise, \x64 iterate, \xe8 close).
line_data='\x05\x03\x03\x08\x00\x00\x91\x8c\x90\x9f\x8c\x98\xb0\x8c\xa0\xc1\x8c\xa8\xcf\x8c\x90\x00\x00\x01\x07'
seed mrqmin line_model6 "\n${line_data}\x00\x64\x64\x64\x64\xe8"
seed mrqmin line_formula "p[1]*asig[1] + p[2]\n${line_data/\\x08/\\x00}\x00\x64\x64\x64\xe8"
seed mrqmin exponential_two_of_three 'p[1]*exp[0-p[2]*asig[1]]+p[3]\n\x04\x04\x03\x00\x00\x00\xa8\x90\x90\x98\x90\x98\x90\x90\xa0\x8c\x90\xa0\x8c\x90\x00\x01\x03\x02\x00\x00\x64\x64\x64\xe8\x00\x64'
seed mrqmin model1 '\n\x04\x04\x04\x03\x00\x00\xa8\x90\x90\x98\x90\x98\x90\x90\xa0\x8c\x90\xa0\x8c\x90\x00\x00\x01\x00\x00\x00\x64\x64\xe8'
seed mrqmin twice_in_list '\n\x03\x04\x03\x08\x00\x00\x90\x90\x90\x98\x90\x98\xa0\x90\x90\x90\x90\x01\x02\x02\x01\x00\x00'
seed mrqmin outside_list '\n\x03\x03\x02\x08\x00\x00\x90\x90\x90\x98\x90\x98\xa0\x90\x90\x90\x01\x03\x00\x00\x00\x64'
seed mrqmin no_init '\n\x03\x03\x03\x08\x00\x00\x90\x90\x90\x98\x90\x98\xa0\x90\x90\x90\x00\x01\x00\x28\x90\x64\xe8'
seed mrqmin singular 'p[1]\n\x03\x03\x03\x00\x00\x00\x90\x90\x90\x98\x90\x98\xa0\x90\x90\x90\x00\x01\x00\x00\x64\xe8'
seed mrqmin no_points_close_unfitted '\n\x00\x03\x01\x08\x00\x90\x90\x00\x01\x00\x00\xe8'
seed mrqmin limits '\n\xfa\x17\x03\x08\xf9\x00\x64\xe8'
seed mrqmin bad_formula 'p[1]*asig[1]+\n\x02\x02\x02\x00\x00\x00\x90\x90\x90\x98\x90\x90\x00\x00\x00\x64'
seed mrqmin nan_y_and_lambda '\n\x02\x03\x03\x08\x00\x90\x00\x90\x98\x1d\x90\x90\x00\x00\x01\x00\x00\x28\x1d\x64\x28\x80\xe8'
# Points the library cannot weigh (code 21 on every call): an infinite x, a
# sigma of 1e-300 and a subnormal one (squares of zero), an infinite y; then
# damping factors of infinity and minus infinity (\x28 reads the next value).
line_head='\x05\x03\x03\x08\x00'
line_tail='\x90\x00\x00\x01\x07'
seed mrqmin infinite_x "\n${line_head}\x00\x91\x8c\x90\x9f\x8c\x1b\xb0\x8c\xa0\xc1\x8c\xa8\xcf\x8c${line_tail}\x00\x64\xe8"
seed mrqmin tiny_sigma "\n${line_head}\x00\x91\x8c\x90\x9f\x16\x98\xb0\x8c\xa0\xc1\x8c\xa8\xcf\x8c${line_tail}\x00\x64\xe8"
seed mrqmin subnormal_sigma_formula "p[1]*asig[1] + p[2]\n\x05\x03\x03\x00\x00\x00\x91\x8c\x90\x9f\x8c\x98\xb0\x8c\xa0\xc1\x1a\xa8\xcf\x8c${line_tail}\x00\x64\xe8"
seed mrqmin infinite_y "\n${line_head}\x00\x91\x8c\x90\x9f\x8c\x98\xb0\x8c\xa0\xc1\x8c\xa8\x1c\x8c${line_tail}\x64\x64\xe8"
seed mrqmin infinite_lambda "\n${line_data}\x00\x28\x1b\x64\x28\x1c\x64\x00\x28\x1d\xe8"
# Models 5 and 6 (model index 7 and 8) with one parameter: starting,
# iterating and closing calls.
seed mrqmin model5_one_parameter '\n\x03\x02\x02\x07\x00\x90\x98\x90\x98\xa0\x90\xa0\xa8\x90\x90\x00\x00\x00\x28\x88\xe8'
seed mrqmin model6_one_parameter '\n\x03\x02\x02\x08\x00\x90\x98\x90\x98\xa0\x90\xa0\xa8\x90\x90\x00\x00\x00\x28\x88\xe8'

# FUNCS, models 5 and 6 (control \x0c, model + 2) with n = 1, 0 and -1; then
# non-finite abscissae and parameters for models 1, 5, 6 and 8.
seed funcs two_parameter_models_short '\n\x0c\x07\x02\xb0\x98\x00\x0c\x08\x02\xb0\x98\x00\x0c\x07\x01\xb0\x00\x0c\x08\x00\xb0\x00'
seed funcs non_finite 'p[1]*asig[1]+p[2]\n\x0c\x03\x04\x1d\x98\x8c\x90\x00\x0c\x07\x03\x1b\x98\xa0\x00\x0c\x08\x03\x1c\x1d\x90\x00\x00\x03\x1b\x98\x1d\x00\x00\x03\x90\x1b\x16\x00'
