#pragma once

#include "views/pages/rail_page.h"

class AppPageLayout;

// A destination whose page is not built yet: its frame with the title and nothing else.
class PlaceholderPage : public RailPage {
    Q_OBJECT

public:
    // The title also names the page's guide.
    explicit PlaceholderPage(const QString &title, QWidget *parent = nullptr);

    AppPageLayout *frame() const { return _frame; }

private:
    AppPageLayout *_frame;
};
