/*
 * Appends entries in call order; a sub-menu passed in becomes the entry's property, and null text
 * is stored as empty.
 */
#include "editor/IPopupMenu.h"

void IPopupMenu::AddItem(const char* text, int flags, std::unique_ptr<IPopupMenu> subMenu) {
  Item item;
  item.text = text ? text : "";
  item.flags = flags;
  item.subMenu = std::move(subMenu);
  items.push_back(std::move(item));
}
