// The log box's merge: batches below an empty line, the line cap with its cumulative skip
// marker, and the cut of a long text.

#include <gtest/gtest.h>

#include <QStringList>

#include "shell/TextBoxWriter.h"

namespace zelvo::shell {
namespace {

QString Lines(int count, int width, const QString& prefix = "x") {
  QString text;
  for (int i = 0; i < count; ++i) {
    QString line = prefix + QString::number(i);
    line = line.leftJustified(width, QLatin1Char('.'));
    text += line + "\r\n";
  }
  return text;
}

TEST(LogMergeTest, EachBatchFollowsAnEmptyLine) {
  int skipped = 0;
  QString box = MergeLogText(QString(), "a\r\nb\r\n", skipped);
  box = MergeLogText(box, "c\r\n", skipped);
  EXPECT_EQ(box, "\na\r\nb\r\n\nc\r\n");
  QStringList shown = QString(box).replace("\r\n", "\n").split('\n');
  EXPECT_EQ(shown, (QStringList{"", "a", "b", "", "c", ""}));
  EXPECT_EQ(skipped, 0);
}

TEST(LogMergeTest, LineCapKeepsTheTailAndTheCutDropsTheMarker) {
  int skipped = 0;
  const QString batch = Lines(150, 20);
  QString box = MergeLogText(QString(), batch, skipped);
  EXPECT_EQ(skipped, 52);
  QStringList pieces = box.split('\n');
  ASSERT_EQ(pieces.size(), 51);
  EXPECT_EQ(pieces.front(), "[日志过长，已裁剪] ...");
  // The last 49 lines of the batch, then the empty last piece.
  QStringList batchLines = batch.split('\n');
  for (int i = 0; i < 49; ++i) EXPECT_EQ(pieces[1 + i], batchLines[101 + i]) << i;
  EXPECT_EQ(pieces.back(), "");
}

TEST(LogMergeTest, LengthCutAppliesAbove300Characters) {
  int skipped = 0;
  // "\n" + text: a text of 299 characters gives exactly 300.
  QString exact = QString(299, QLatin1Char('a'));
  EXPECT_EQ(MergeLogText(QString(), exact, skipped), "\n" + exact);
  QString over = QString(300, QLatin1Char('a'));
  EXPECT_EQ(MergeLogText(QString(), over, skipped), "[日志过长，已裁剪] ...\n\n" + over);

  // A long text of many lines keeps its last 50 pieces.
  QString many = Lines(60, 10);
  QString cut = MergeLogText(QString(), many, skipped);
  QStringList pieces = cut.split('\n');
  ASSERT_EQ(pieces.size(), 51);
  EXPECT_EQ(pieces[1], many.split('\n')[11]);
  EXPECT_EQ(skipped, 0);
}

TEST(LogMergeTest, SkipMarkerCountsCumulatively) {
  int skipped = 0;
  // Each merge of 100 short lines into an empty box makes 102 pieces: 2 are skipped.
  QString box;
  for (int round = 0; round < 3; ++round) {
    box = MergeLogText(QString(), QString("a\n").repeated(100), skipped);
    EXPECT_TRUE(box.startsWith(QString("[已跳过 %1 行日志] ...\n").arg(2 * (round + 1)))) << round;
  }
  EXPECT_EQ(skipped, 6);
}

}  // namespace
}  // namespace zelvo::shell
