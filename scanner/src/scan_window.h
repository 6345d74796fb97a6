// The scanner's window: a read-only text area that each text of the scan replaces, with the
// scan on a thread of its own. Texts are handed to the GUI thread; closing the window stops
// the scan (its ports closed) and the program ends.
#pragma once

#include <QPlainTextEdit>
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

  void setText(const std::string& text);  // on the GUI thread
  void placeOnScreen();

  bool autoClose_;
  bool closing_ = false;  // the GUI thread's: texts that arrive later are not shown
  StoppablePause pause_;
  Texts texts_{*this};
  PortScan scan_;  // the scan thread's once start() has run; the GUI thread only stops it
  QPlainTextEdit* output_;
  std::thread worker_;
};

}  // namespace tpx::scanner
