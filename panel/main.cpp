// Qorvix, the settings window of the touch controllers. One runs at a time: a second start
// ends at once with -1, leaving the first alone.
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "qorvix_help.h"
#include "tpx/platform/process/named_mutex.h"
#include "tpx/qt/windowed_program.h"

int main(int argc, char** argv) {
  if (const auto answered = tpx::answerHelpOrVersion(argc, argv, kProgramHelp, std::cout)) return *answered;
  tpx::NamedMutex::Result held;
  const auto mutex = tpx::NamedMutex::acquire("Qorvix", held);
  if (held == tpx::NamedMutex::Result::AlreadyHeld) return -1;

  tpx::qt::WindowedProgram program(argc, argv, "Qorvix");
  Q_INIT_RESOURCE(panel);
  tpx::panel::SystemOutside outside;
  tpx::panel::TForm1 form1(outside);
  tpx::panel::TForm2 form2;
  tpx::panel::TForm3 form3(outside, &form1);
  tpx::panel::TForm4 form4(outside, &form1);
  form1.setForms(&form2, &form3, &form4);
  form1.show();
  return program.exec();
}
