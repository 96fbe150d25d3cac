// CASE: normalises a formula text in place.
#ifndef TARNEX_TEXT_CASE_H_
#define TARNEX_TEXT_CASE_H_

namespace tarnex {

void CASE(char* formula);

}  // namespace tarnex

#endif  // TARNEX_TEXT_CASE_H_
