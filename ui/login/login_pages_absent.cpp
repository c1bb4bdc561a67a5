// A build without the account pages: none of them is there.
#include "ui/login/login_pages.h"

namespace vt::ui {

namespace {

class NoPages final : public LoginPages {
public:
    bool has(int32_t) const override { return false; }
    void show(int32_t, const Start&) override {}
    void hideAll() override {}
    void resetAll() override {}
    void place(const QRect&) override {}
};

}  // namespace

std::unique_ptr<LoginPages> LoginPages::create(QWidget*, Hooks) { return std::make_unique<NoPages>(); }

}  // namespace vt::ui
