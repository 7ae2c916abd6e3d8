#pragma once

// The small shared building blocks of the screens. Each lives in its own file; this header
// gathers them.
#include "app/ui/widgets/chrome_icon_button.h"
#include "app/ui/widgets/empty_state.h"
#include "app/ui/widgets/error_banner.h"
#include "app/ui/widgets/group_card.h"
#include "app/ui/widgets/hover_row.h"
#include "app/ui/widgets/section_label.h"
#include "app/ui/widgets/sheet_header.h"
#include "app/ui/widgets/toolbar_button.h"
#include "app/ui/widgets/toolbar_button_group.h"
