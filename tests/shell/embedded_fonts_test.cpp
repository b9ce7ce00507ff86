// Inter travels inside the program and is the application's default family.

#include <QApplication>
#include <QFile>
#include <QFontInfo>

#include <gtest/gtest.h>

#include "shell/EmbeddedFonts.h"

namespace zelvo::shell::test {
namespace {

TEST(EmbeddedFonts, InterIsEmbeddedRegisteredOnceAndTheDefault) {
  for (const char* face : {"Inter-Regular.otf", "Inter-SemiBold.otf", "Inter-Bold.otf"}) {
    QFile file(QStringLiteral(":/zelvo/fonts/") + QString::fromLatin1(face));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << face;
    EXPECT_GT(file.size(), 100000) << face;
  }
  const QStringList families = RegisterEmbeddedFonts();
  EXPECT_TRUE(families.contains(QStringLiteral("Inter"))) << families.join(QStringLiteral(", ")).toStdString();
  EXPECT_EQ(RegisterEmbeddedFonts(), families);  // a second call adds nothing
  EXPECT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("Inter"));
}

}  // namespace
}  // namespace zelvo::shell::test
