// The damping rule of the legacy driver, the loop of a host of the library (the
// default driver's rule is gain_ratio_rule.h). MRQMIN itself lowers the damping
// factor ten times on a step it accepts and raises it ten times on one it
// rejects; the loop reads the decision from that change, raises the factor the
// same way when the model fails at a trial point (MRQMIN then leaves it as it
// was), and gives up once the factor is past the point where no step is
// accepted any more.
// Keeps nothing between calls: the factor lives in the session.
#ifndef TARNEX_API_DAMPING_RULE_H_
#define TARNEX_API_DAMPING_RULE_H_

namespace tarnex::api::damping {

// Above this damping factor no step is accepted any more.
inline constexpr double kRunaway = 1e12;

// MRQMIN accepted the step it just took: it lowered the factor.
constexpr bool StepAccepted(double before, double after) { return after < before; }

// The factor after a trial point where the model failed: as for a rejected step.
constexpr double AfterFailedTrial(double lambda) { return lambda * 10.0; }

constexpr bool RanAway(double lambda) { return lambda > kRunaway; }

}  // namespace tarnex::api::damping

#endif  // TARNEX_API_DAMPING_RULE_H_
