// The program's dialog on the offscreen platform: made hidden, with its title and texts;
// its OK button hands command 1 on.
#include "host_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace tpx::eventhost {

class HostDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void madeHiddenWithTitleAndTexts() {
    HostDialog dialog([] {});
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.windowTitle(), QString("Tpx service program"));
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
      if (!label->text().isEmpty()) texts << label->text();
    QVERIFY2(texts.contains("TPX Service  Version 1.0"), qPrintable(texts.join('|')));
  }

  void okButtonIsTheDefaultAndPressesOnce() {
    int pressed = 0;
    HostDialog dialog([&pressed] { ++pressed; });
    auto* ok = dialog.findChild<QPushButton*>("OK");
    QVERIFY(ok);
    QCOMPARE(ok->text(), QString("OK"));
    QVERIFY(ok->isDefault());
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(pressed, 1);
  }
};

}  // namespace tpx::eventhost

QTEST_MAIN(tpx::eventhost::HostDialogTest)
#include "host_dialog_test.moc"
