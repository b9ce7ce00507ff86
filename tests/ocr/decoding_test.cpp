// Dictionary keys, CTC decoding, the direction vote and the recogniser's input size.
#include <gtest/gtest.h>

#include <vector>

#include "ocr/pipeline/OcrRecords.h"
#include "ocr/pipeline/TextClassifier.h"
#include "ocr/pipeline/TextDetector.h"
#include "ocr/pipeline/TextRecognizer.h"

namespace zelvo {
namespace {

using Keys = std::vector<std::string>;

// The key list is "#" first, then one key for each line of the text, then a single space last. An
// empty line stays as an empty key, because a key's position is its class number and dropping one
// would shift those after it. So "a", an empty line and "b" give five keys. A CR LF pair counts as
// one break, and a break at the very end adds no further key. A line that is itself "#" is kept
// beside the leading one.
TEST(TextRecognizer, KeysFromDictionaryTexts) {
  struct Case {
    std::string text;
    Keys keys;
  };
  const Case cases[] = {
      {"a\r\n\r\nb\r\n", {"#", "a", "", "b", " "}},
      {"", {"#", " "}},
      {"x\ny", {"#", "x", "y", " "}},            // no final line break
      {"x\ry\n", {"#", "x", "y", " "}},          // CR alone ends a line too
      {"#\r\n\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3\r\n", {"#", "#", "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3", " "}},
      {"\n", {"#", "", " "}},
  };
  for (const Case& c : cases) EXPECT_EQ(TextRecognizer::InitKeys(c.text), c.keys) << c.text;
}

// steps x classes values whose best class at step t is best[t] (value 0.5 + t / 100).
std::vector<float> Steps(const std::vector<int>& best, int classes) {
  // The filler 0.01 lies below every chosen value, which starts at 0.5, so best[t] clearly wins
  // its step.
  std::vector<float> v(best.size() * static_cast<size_t>(classes), 0.01f);
  // The value tells which step it came from: a score of 0.54 in a result can only stem from step
  // 4. The expected scores below rely on this.
  for (size_t t = 0; t < best.size(); ++t) v[t * classes + best[t]] = 0.5f + static_cast<float>(t) / 100.0f;
  return v;
}

TEST(TextRecognizer, GreedyCtcDecoding) {
  // Position equals class: "#" is 0, "k1" to "k10" are 1 to 10, and the space is 11, which makes
  // 12 classes.
  Keys keys{"#"};
  for (int i = 1; i <= 10; ++i) {
    std::string key = std::to_string(i);
    key.insert(key.begin(), 'k');
    keys.push_back(key);
  }
  keys.push_back(" ");
  const int classes = static_cast<int>(keys.size());

  struct Case {
    std::vector<int> best;
    Keys chars;
    std::vector<float> scores;
  };
  // Class 0 and repeats of the previous step's class give no character. In {0, 5, 5, 0, 5}, step 1
  // yields "k5" with 0.51, step 2 repeats it and is dropped, step 3 separates, and step 4 yields a
  // second "k5" with 0.54. A run keeps the score of its first step, as {7, 7, 9} shows with 0.50
  // and 0.52. The space is decoded like an ordinary key, and no steps at all give empty lists.
  const Case cases[] = {
      {{0, 5, 5, 0, 5}, {"k5", "k5"}, {0.51f, 0.54f}},
      {{7, 7, 9}, {"k7", "k9"}, {0.50f, 0.52f}},
      {{0, 0, 0}, {}, {}},
      {{11, 11, 0, 11}, {" ", " "}, {0.50f, 0.53f}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    const TextLine line = TextRecognizer::ScoreToTextLine(Steps(c.best, classes), static_cast<int64_t>(c.best.size()),
                                                          classes, keys);
    // Both members are dereferenced below, so they must be set even for a line without characters.
    ASSERT_TRUE(line.Chars && line.CharScores);
    EXPECT_EQ(*line.Chars, c.chars);
    // Equal sizes are needed before the loop indexes both lists.
    ASSERT_EQ(line.CharScores->size(), c.scores.size());
    for (size_t i = 0; i < c.scores.size(); ++i) EXPECT_FLOAT_EQ((*line.CharScores)[i], c.scores[i]);
  }
}

TEST(TextRecognizer, DecodingEdges) {
  // Four keys stand against five classes, so class 4 has no key. The ten values make two steps of
  // five; asking for three steps needs fifteen.
  const Keys keys{"#", "a", "b", " "};
  // Equal values keep the lower class; a class beyond the key list is dropped.
  std::vector<float> v{0.2f, 0.7f, 0.7f, 0.1f, 0.0f, /* step 1 */ 0.1f, 0.0f, 0.0f, 0.0f, 0.9f};
  // In step 0, classes 1 and 2 both hold 0.7 and class 1, "a", wins. In step 1, class 4 wins with
  // 0.9 and yields nothing.
  const TextLine line = TextRecognizer::ScoreToTextLine(v, 2, 5, keys);
  EXPECT_EQ(*line.Chars, (Keys{"a"}));
  // Fewer values than steps x classes fail.
  EXPECT_THROW(TextRecognizer::ScoreToTextLine(v, 3, 5, keys), std::out_of_range);
  // A step of all -2000 picks class 0 (the start value -1000 is never beaten).
  const std::vector<float> low(4, -2000.0f);
  EXPECT_TRUE(TextRecognizer::ScoreToTextLine(low, 1, 4, keys).Chars->empty());
}

// The arguments are width and height; the width is scaled to a height of 48 and cut down to a
// whole number, not rounded. 200 x 32 gives 200 * 48 / 32 = 300.
TEST(TextRecognizer, InputWidthKeepsTheAspectRatio) {
  EXPECT_EQ(TextRecognizer::InputWidth(200, 32), 300);
  EXPECT_EQ(TextRecognizer::InputWidth(100, 48), 100);
  EXPECT_EQ(TextRecognizer::InputWidth(10, 7), 68);  // 48/7 * 10 = 68.57
}

TEST(TextRecognizer, MissingFilesAreReportedModelFirst) {
  TextRecognizer rec;
  try {
    rec.InitModel("no/such/rec.onnx", "no/such/keys.txt", 1, false);
    // Reached only when nothing was thrown. An exception of another type passes the catch and
    // fails the test as well.
    FAIL();
  } catch (const FileNotFoundError& e) {
    EXPECT_EQ(std::string(e.what()), "Recognizer model file does not exist: 'no/such/rec.onnx'.");
  }
  EXPECT_FALSE(rec.IsLoaded());
}

TEST(TextClassifier, ScoresAndVotes) {
  const std::vector<float> even{0.5f, 0.5f};
  // Equal scores keep the lower index, here 0.
  const Angle a = TextClassifier::ScoreToAngle(even, 2);
  EXPECT_EQ(a.Index, 0);
  EXPECT_FLOAT_EQ(a.Score, 0.5f);
  EXPECT_EQ(TextClassifier::ScoreToAngle(std::vector<float>{0.2f, 0.8f}, 2).Index, 1);
  // One value cannot fill two classes, so the call throws instead of reading past the end.
  EXPECT_THROW(TextClassifier::ScoreToAngle(std::vector<float>{0.2f}, 2), std::out_of_range);

  struct Vote {
    std::vector<int> indices;
    int expected;
  };
  // The majority index is written to every angle. A tie goes to 1: two of four is enough, while
  // one of three gives 0.
  const Vote votes[] = {{{1, 0, 1, 0}, 1}, {{1, 0, 0}, 0}, {{1}, 1}, {{0}, 0}};
  for (const Vote& v : votes) {
    std::vector<Angle> angles;
    for (int i : v.indices) angles.push_back(Angle{i, 0.9f, 2.0f});
    TextClassifier::ApplyMostAngle(angles);
    for (const Angle& x : angles) {
      EXPECT_EQ(x.Index, v.expected);
      EXPECT_FLOAT_EQ(x.Score, 0.9f);  // scores and times stay
      EXPECT_FLOAT_EQ(x.Time, 2.0f);
    }
  }
}

// Index -1 means the crop was never classified, which differs from 0 for upright. The vote, asked
// for by the last argument, leaves the -1 as it is.
TEST(TextClassifier, SwitchedOffGivesUnclassifiedAngles) {
  TextClassifier cls;  // no model: none is needed when switched off
  const std::vector<cv::Mat> crops(3, cv::Mat(10, 30, CV_8UC4, cv::Scalar::all(0)));
  const std::vector<Angle> angles = cls.GetAngles(crops, false, true);
  // There is one angle per crop, even though nothing was run.
  ASSERT_EQ(angles.size(), 3u);
  for (const Angle& a : angles) {
    EXPECT_EQ(a.Index, -1);
    EXPECT_EQ(a.Score, 0.0f);
    EXPECT_EQ(a.Time, 0.0f);
  }
  EXPECT_TRUE(cls.GetAngles({}, true, true).empty());
  // Switched on without a model: every run fails, every crop counts as upright.
  const std::vector<Angle> failed = cls.GetAngles(crops, true, false);
  for (const Angle& a : failed) {
    EXPECT_EQ(a.Index, 0);
    EXPECT_EQ(a.Score, 0.0f);
  }
}

// Each loader puts its own name before the quoted path, so the message alone tells which of the
// models is absent.
TEST(ModelLoaders, NotFoundMessagesCarryThePath) {
  TextDetector det;
  TextClassifier cls;
  try {
    det.InitModel("missing/det.onnx", 1, true);
    FAIL();
  } catch (const FileNotFoundError& e) {
    EXPECT_EQ(std::string(e.what()), "Detector model file does not exist: 'missing/det.onnx'.");
  }
  try {
    cls.InitModel("missing/cls.onnx", 1, true);
    FAIL();
  } catch (const FileNotFoundError& e) {
    EXPECT_EQ(std::string(e.what()), "Classifier model file does not exist: 'missing/cls.onnx'.");
  }
}

}  // namespace
}  // namespace zelvo
