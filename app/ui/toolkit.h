#pragma once
// The screens' shared toolkit in one include, and the one call that makes a widget the program's root view.
// Text on screen goes through ui::Label (widgets.h), the snack bars and the dialogs, all of which show it as
// written: names and messages from peers, servers, push messages and the log are never read as markup.

#include "ui/avatar.h"
#include "ui/badge.h"
#include "ui/dialogs.h"
#include "ui/display_text.h"
#include "ui/draggable_group.h"
#include "ui/form_keys.h"
#include "ui/image_store.h"
#include "ui/load_more_list.h"
#include "ui/navigator.h"
#include "ui/network_image.h"
#include "ui/snack_bar.h"
#include "ui/text_controller.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace ui {

// Installs the theme, gives root the scheme's background and makes it the host of the root navigator and
// of the snack bars.
inline void installRootView(QWidget *root)
{
    theme::apply(root);
    Navigator::setRootHost(root);
}

} // namespace ui
