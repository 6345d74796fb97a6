// The scanner's window: a read-only text area that each text of the scan replaces, with the
// scan on a thread of its own. Texts are handed to the GUI thread; closing the window stops
// the scan (its ports closed) and the program ends.
#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <QWidget>
#include <string>
#include <thread>

#include "port_scan.h"
#include "system_io.h"

namespace tpx::scanner {

inline constexpr const char* kWindowClass = "PORTSIFT";
inline constexpr const char* kWindowTitle = "Scan serial port for touch controller";

class ScanWindow final : public QWidget {
  Q_OBJECT

 public:
  explicit ScanWindow(const ScanPlan& plan);
  ~ScanWindow() override;

  // Shows the window with the first text and starts the scan.
  void start();
  // Stops a scan under way and waits for its thread; its ports are closed then.
  void stopScan();
  // Why a port could not be probed (from any thread): shown below the scan's text, each
  // reason once. A window with reasons stays open at the end of the scan even with "-u",
  // so that they can be read.
  void note(const std::string& reason);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // The scan's texts, handed from its thread to the GUI thread.
  class Texts final : public TextSink {
   public:
    explicit Texts(ScanWindow& window) : window_(window) {}
    void show(const std::string& text) override;

   private:
    ScanWindow& window_;
  };

  void setText(const std::string& text);    // on the GUI thread
  void addNote(const std::string& reason);  // on the GUI thread
  void render();                            // the scan's text and the reasons
  void placeOnScreen();

  bool autoClose_;
  bool closing_ = false;  // the GUI thread's: texts that arrive later are not shown
  QString text_;          // the GUI thread's: the scan's last text
  QStringList notes_;     // the GUI thread's: the reasons, in order
  Latch scanStop_;        // set when the window closes: the scan's waits end
  Texts texts_{*this};
  PortScan scan_;  // the scan thread's once start() has run; the GUI thread only stops it
  QPlainTextEdit* output_;
  std::thread worker_;
};

}  // namespace tpx::scanner
