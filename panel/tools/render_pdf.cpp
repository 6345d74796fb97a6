// Build-time tool: renders a Markdown document to PDF with Qt's own text document and PDF
// writer (no other tool needed). Usage: tpx_render_pdf INPUT.md OUTPUT.pdf TITLE
#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tpx_render_pdf INPUT.md OUTPUT.pdf TITLE\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QFile input(QString::fromLocal8Bit(argv[1]));
  if (!input.open(QIODevice::ReadOnly | QIODevice::Text)) {
    std::fprintf(stderr, "tpx_render_pdf: cannot read %s\n", argv[1]);
    return 1;
  }
  QTextDocument document;
  QFont font("DejaVu Sans");
  font.setPointSize(10);
  document.setDefaultFont(font);
  document.setMarkdown(QString::fromUtf8(input.readAll()));

  QPdfWriter writer(QString::fromLocal8Bit(argv[2]));
  writer.setTitle(QString::fromLocal8Bit(argv[3]));
  writer.setCreator("tpx");
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
  document.print(&writer);
  if (!QFile::exists(QString::fromLocal8Bit(argv[2]))) {
    std::fprintf(stderr, "tpx_render_pdf: nothing written to %s\n", argv[2]);
    return 1;
  }
  return 0;
}
