// Shared set-up of the view tests: English tables (colours and texts) and picture controls of a
// given size at one device pixel per pixel.
#pragma once

#include "infra/Locale.h"
#include "infra/Translate.h"
#include "views/BS_Image.h"

#include <QColor>
#include <gtest/gtest.h>
#include <memory>

namespace korvant::test {

class ViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadLanguagesFrom(BuiltInLangResources(), 1033);
        SetUseImperialUnits(false);
    }
    void TearDown() override { SetUseImperialUnits(false); }

    static std::unique_ptr<TBS_Image> MakeImage(int width, int height) {
        auto image = std::make_unique<TBS_Image>();
        image->resize(width, height);
        image->SetPicture(image->NewPicture());
        return image;
    }
    static QColor At(const TBS_Image& image, int x, int y) { return image.Picture().pixelColor(x, y); }
};

} // namespace korvant::test
