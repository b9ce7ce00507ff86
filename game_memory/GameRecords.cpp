/*
 * Builds one-line texts from the fields already stored in the records, without reading the game
 * process again. The entity and battle-point texts embed the FVector text as their position.
 */
#include "game_memory/GameRecords.h"

#include "game_memory/Format.h"

using zelvo::FormatFixed;

std::string FVector::ToString() const {
  std::string text = "(";
  text.append(FormatFixed(X, 2)).append(", ").append(FormatFixed(Y, 2)).append(", ").append(FormatFixed(Z, 2));
  text.append(")");
  return text;
}

std::string FRotator::ToString() const {
  std::string text = "(Pitch:";
  text.append(FormatFixed(Pitch, 2)).append(", Yaw:").append(FormatFixed(Yaw, 2)).append(", Roll:");
  text.append(FormatFixed(Roll, 2)).append(")");
  return text;
}

std::string EntityInfo::ToString() const {
  std::string text = IsActor ? "[Actor]" : "[Entity]";
  text += " " + Name + " (" + ClassName + ") ID:" + std::to_string(Id) + " 位置:" + Position.ToString();
  // An empty hierarchy drops the whole suffix; the separator precedes each name but the first, so
  // none trails.
  if (!ClassHierarchy.empty()) {
    text += " 继承: ";
    for (std::size_t i = 0; i < ClassHierarchy.size(); ++i) {
      if (i > 0) text += " -> ";
      text += ClassHierarchy[i];
    }
  }
  return text;
}

// ClassHierarchy is left out here, although the record carries it.
std::string BattlePointInfo::ToString() const {
  std::string text = IsActor ? "[Actor BattlePoint]" : "[BattlePoint]";
  text += " " + Name + " (" + ClassName + ") ID:" + std::to_string(Id) + " 位置:" + Position.ToString();
  return text;
}
