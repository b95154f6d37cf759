// vorn/testing: the assertions of script tests. A failed assertion records its message
// as the call's failure, which ends the running test function with a fault at the
// calling line; code after it in the same function does not run.
#include <cstdint>
#include <string>

#include "vorn/core/mathx/vec.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/script/bind/func.hpp"
#include "vorn/script/stdlib/internal.hpp"

namespace vorn::script::stdlib::detail {

void installTesting(bind::Module& m) {
  namespace strs = core::strs;

  bind::Proc2<bool, std::string>(
      m, "True",
      [](Ctx& c, bool v, const std::string& msg) {
        if (!v) c.Fail(msg.empty() ? "expected true" : msg);
      },
      Doc("True fails the test with msg when v is false."), Params("v", "msg"),
      Example("testing.True(hp > 0, \"player should be alive\")"));
  bind::Proc2<bool, std::string>(
      m, "False",
      [](Ctx& c, bool v, const std::string& msg) {
        if (v) c.Fail(msg.empty() ? "expected false" : msg);
      },
      Doc("False fails the test with msg when v is true."), Params("v", "msg"),
      Example("testing.False(dead, \"player should be alive\")"));
  bind::Proc2<int64_t, int64_t>(
      m, "Equal",
      [](Ctx& c, int64_t got, int64_t want) {
        if (got != want) c.Failf("got {}, want {}", got, want);
      },
      Doc("Equal fails the test when two ints differ."), Params("got", "want"),
      Example("testing.Equal(score(), 100)"));
  bind::Proc3<float, float, float>(
      m, "EqualFloat",
      [](Ctx& c, float got, float want, float eps) {
        // A NaN want or eps makes the comparison false, so only a NaN got fails.
        const float d = core::mathx::Abs(got - want);
        if (got != got || eps < d)
          c.Fail("got " + strs::FormatFloat32(got) + ", want " + strs::FormatFloat32(want) + " ± " +
                 strs::FormatFloat32(eps));
      },
      Doc("EqualFloat fails the test when got is further than eps from want, or is NaN."),
      Params("got", "want", "eps"), Example("testing.EqualFloat(math.Sqrt(2), 1.4142, 0.001)"));
  bind::Proc2<std::string, std::string>(
      m, "EqualString",
      [](Ctx& c, const std::string& got, const std::string& want) {
        if (got != want) c.Fail("got " + strs::Quote(got) + ", want " + strs::Quote(want));
      },
      Doc("EqualString fails the test when two strings differ."), Params("got", "want"),
      Example("testing.EqualString(name(), \"Player\")"));
  bind::Proc1<std::string>(
      m, "Fail", [](Ctx& c, const std::string& msg) { c.Fail(msg.empty() ? "failed" : msg); },
      Doc("Fail stops the test and reports msg."), Params("msg"), Example("testing.Fail(\"unreachable\")"));
}

}  // namespace vorn::script::stdlib::detail
