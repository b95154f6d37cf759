// vorn/log: messages to the console through the call's channel logger, unchanged and
// without fields. The logger drops what is below its level; a call without a logger does
// nothing. No log function fails.
#include <string>

#include "vorn/core/log/log.hpp"
#include "vorn/script/bind/func.hpp"
#include "vorn/script/stdlib/internal.hpp"

namespace vorn::script::stdlib::detail {

void installLog(bind::Module& m) {
  bind::Proc1<std::string>(
      m, "Debug",
      [](Ctx& c, const std::string& msg) {
        if (c.Log) c.Log->Debug(msg);
      },
      Doc("Debug writes a message to the Console. Debug messages are hidden unless the editor runs with -debug."),
      Params("msg"), Example("log.Debug(\"state \" + string(int(state)))"));
  bind::Proc1<std::string>(
      m, "Info",
      [](Ctx& c, const std::string& msg) {
        if (c.Log) c.Log->Info(msg);
      },
      Doc("Info writes a message to the Console."), Params("msg"), Example("log.Info(\"ready \" + node.Name())"));
  bind::Proc1<std::string>(
      m, "Warn",
      [](Ctx& c, const std::string& msg) {
        if (c.Log) c.Log->Warn(msg);
      },
      Doc("Warn writes a warning to the Console."), Params("msg"), Example("log.Warn(\"Target is not set\")"));
  bind::Proc1<std::string>(
      m, "Error",
      [](Ctx& c, const std::string& msg) {
        if (c.Log) c.Log->Error(msg);
      },
      Doc("Error writes an error to the Console. It does not stop the script; use it for problems you can recover "
          "from."),
      Params("msg"), Example("log.Error(\"spawn point missing\")"));
}

}  // namespace vorn::script::stdlib::detail
