// Text forms, layouts and new-record values of the game records.
#include <gtest/gtest.h>

#include <limits>
#include <locale>

#include "game_memory/GameRecords.h"

namespace {

TEST(GameRecordsTest, VectorAndRotatorTexts) {
  struct Case {
    FVector v;
    const char* text;
  };
  // 0.125 is exact in binary and lies halfway between two results; it goes to the even digit,
  // 0.12. -0.004 rounds to zero but keeps its sign. NaN and infinity have fixed words, where
  // printf would write nan and inf.
  const Case cases[] = {
      {{1.0f, -2.5f, 300.0f}, "(1.00, -2.50, 300.00)"},
      {{0.0f, 0.0f, 0.0f}, "(0.00, 0.00, 0.00)"},
      {{0.125f, -0.004f, 12345.678f}, "(0.12, -0.00, 12345.68)"},
      {{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1e6f},
       "(NaN, Infinity, -1000000.00)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.v.ToString(), c.text);
  // The parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((FRotator{-10.0f, 90.0f, 0.0f}).ToString(), "(Pitch:-10.00, Yaw:90.00, Roll:0.00)");
}

// With this facet a stream would write 3000 as 3.000,00. The grouping is a character of value 3,
// not the digit '3'.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(GameRecordsTest, NumbersUseAPointWhateverTheLocale) {
  // The new locale owns the facet and deletes it, so there is no delete here. The global locale
  // affects the whole process, so the text is made first and the old locale restored before the
  // check.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  const std::string text = (FVector{1.5f, -2.25f, 3000.0f}).ToString();
  std::locale::global(previous);
  EXPECT_EQ(text, "(1.50, -2.25, 3000.00)");
}

TEST(GameRecordsTest, EntityTexts) {
  EntityInfo actor;
  actor.Name = std::string(1, 'N');
  actor.ClassName = std::string(1, 'C');
  actor.Id = 17;
  actor.IsActor = true;
  actor.Position = {100.0f, 200.0f, 50.0f};
  // The chain starts with the class itself and is joined by arrows in this order.
  actor.ClassHierarchy = {"C", "B", "Actor"};
  EXPECT_EQ(actor.ToString(), "[Actor] N (C) ID:17 位置:(100.00, 200.00, 50.00) 继承: C -> B -> Actor");

  EntityInfo plain;
  plain.Name = "Obj";
  plain.ClassName = "Unknown";
  plain.Id = -3;
  // With an empty hierarchy the inheritance part is left out, while the position is written even
  // when it is zero.
  EXPECT_EQ(plain.ToString(), "[Entity] Obj (Unknown) ID:-3 位置:(0.00, 0.00, 0.00)");

  BattlePointInfo point;
  point.Name = "P";
  point.ClassName = "BP_Point_C";
  point.Id = 3;
  // Set although the expected text lacks it: a battle point does not print its hierarchy.
  point.ClassHierarchy = {"BP_Point_C", "Actor"};
  point.Position = {1.0f, 2.0f, 3.0f};
  EXPECT_EQ(point.ToString(), "[BattlePoint] P (BP_Point_C) ID:3 位置:(1.00, 2.00, 3.00)");
  point.IsActor = true;
  EXPECT_EQ(point.ToString(), "[Actor BattlePoint] P (BP_Point_C) ID:3 位置:(1.00, 2.00, 3.00)");
}

TEST(GameRecordsTest, NewRecordsHoldTheirDefaults) {
  EntityInfo e;
  EXPECT_TRUE(e.Name.empty());
  EXPECT_TRUE(e.ClassName.empty());
  EXPECT_TRUE(e.ClassHierarchy.empty());
  EXPECT_EQ(e.Address, 0u);
  EXPECT_EQ(e.Id, 0);
  EXPECT_FALSE(e.IsActor);
  EXPECT_FALSE(e.IsDead);
  // Unlike IsDead, the two mechanism flags start as true, so code that fills a record must clear
  // them explicitly.
  EXPECT_TRUE(e.IsMechanismReady);
  EXPECT_TRUE(e.IsMechanismTriggered);
  EXPECT_EQ(e.Position, FVector{});
  BattlePointInfo p;
  EXPECT_FALSE(p.IsActor);
  EXPECT_EQ(p.Position, FVector{});
  TMapData header;
  EXPECT_EQ(header.Data, 0u);
  EXPECT_EQ(header.Count, 0);
}

}  // namespace
