// A pop-up menu as the editor hands it to the window: entries with flags,
// optional sub-menus, and the entry the user chose. The window builds the
// platform menu from it and writes back the choice.
#pragma once

#include <memory>
#include <string>
#include <vector>

class IPopupMenu {
public:
  enum ItemFlags { ItemNormal = 0, ItemSeparator = 1, ItemDisabled = 2, ItemChecked = 4, ItemGrayed = 8 };
  // How entries are prefixed with their 1-based number: none, "%1d: ", "%02d: ", "%03d: ".
  enum Numbering { NumberNone = 0, NumberOneDigit = 1, NumberTwoDigits = 2, NumberThreeDigits = 3 };

  struct Item {
    std::string text;
    int flags = ItemNormal;
    std::unique_ptr<IPopupMenu> subMenu;  // owned
  };

  void AddItem(const char* text, int flags = ItemNormal, std::unique_ptr<IPopupMenu> subMenu = nullptr);
  void AddSeparator() { AddItem("", ItemSeparator); }

  int ItemCount() const { return static_cast<int>(items.size()); }
  const Item& ItemAt(int i) const { return items[static_cast<size_t>(i)]; }
  Item& ItemAt(int i) { return items[static_cast<size_t>(i)]; }

  int numbering = NumberNone;
  int chosenItem = -1;  // set by the window on the menu the entry came from

private:
  std::vector<Item> items;
};
