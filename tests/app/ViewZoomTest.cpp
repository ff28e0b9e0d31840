// The zoom steps and the exact mapping between screen and image pixels at every scale.
#include <gtest/gtest.h>

#include "ViewZoom.h"

namespace {

TEST(ViewZoomTest, StepsGoThroughFractionsAndWholeScalesAndStopAtTheEnds) {
    const char* const up[] = {"zoom: 1/8x", "zoom: 1/6x", "zoom: 1/4x", "zoom: 1/3x",
                              "zoom: 1/2x", "zoom: 1x",   "zoom: 2x",   "zoom: 3x",
                              "zoom: 4x",   "zoom: 6x",   "zoom: 8x",   "zoom: 8x"};
    ViewZoom zoom(1, 8);
    for (const char* text : up) {
        EXPECT_EQ(zoom.Text(), text);
        zoom = zoom.Stepped(1);
    }
    EXPECT_EQ(ViewZoom(8, 1).Stepped(-10), ViewZoom(1, 8));
    EXPECT_EQ(ViewZoom().Stepped(-2), ViewZoom(1, 3));
    EXPECT_EQ(ViewZoom().Stepped(3), ViewZoom(4, 1));
    EXPECT_EQ(ViewZoom(6, 3), ViewZoom(2, 1));  // kept in lowest terms
}

TEST(ViewZoomTest, AFittedScaleStepsToTheNeighbouringStepsAndNeverTheWrongWay) {
    const ViewZoom fitted(300, 1024);  // between 1/4 and 1/3
    EXPECT_EQ(fitted.Stepped(1), ViewZoom(1, 3));
    EXPECT_EQ(fitted.Stepped(-1), ViewZoom(1, 4));
    EXPECT_EQ(fitted.Stepped(2), ViewZoom(1, 2));
    EXPECT_EQ(fitted.Text(), "zoom: 29.3%");
    const ViewZoom tiny(10, 1024);  // below 1/8: zooming out keeps it
    EXPECT_EQ(tiny.Stepped(-1), tiny);
    EXPECT_EQ(tiny.Stepped(1), ViewZoom(1, 8));
}

TEST(ViewZoomTest, FitShowsTheWholeImageInTheAreaAsLargeAsItGoes) {
    const struct {
        int imageWidth, imageHeight, areaWidth, areaHeight;
    } cases[] = {{6000, 4000, 1200, 900}, {4000, 6000, 1200, 900}, {300, 200, 1200, 900},
                 {1, 1, 1200, 900},       {100000, 10, 500, 500},  {1200, 900, 1200, 900}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.imageWidth << " x " << c.imageHeight);
        const ViewZoom fit = ViewZoom::Fit(c.imageWidth, c.imageHeight, c.areaWidth, c.areaHeight);
        const int width = fit.ScreenLength(c.imageWidth);
        const int height = fit.ScreenLength(c.imageHeight);
        EXPECT_LE(width, c.areaWidth);
        EXPECT_LE(height, c.areaHeight);
        // The limiting side fills its extent to the pixel.
        if (fit != ViewZoom(kMaxZoom, 1)) {
            EXPECT_TRUE(width == c.areaWidth || height == c.areaHeight) << width << " x " << height;
        }
    }
    EXPECT_EQ(ViewZoom::Fit(1200, 900, 1200, 900), ViewZoom());
    EXPECT_EQ(ViewZoom::Fit(10, 10, 1200, 900), ViewZoom(kMaxZoom, 1));
}

TEST(ViewZoomTest, ScreenPixelsMapToImagePixelsInBlocksAboveOneAndByCentresBelow) {
    // At 3x each image pixel covers three screen pixels.
    const ViewZoom three(3, 1);
    EXPECT_EQ(three.ScreenLength(100), 300);
    for (int screen = 0; screen < 300; ++screen)
        EXPECT_EQ(three.ImageCoordinate(screen, 100), screen / 3) << screen;
    // At 1/4 each screen pixel shows the image pixel under its centre.
    const ViewZoom quarter(1, 4);
    EXPECT_EQ(quarter.ScreenLength(6000), 1500);
    EXPECT_EQ(quarter.ScreenLength(4001), 1000);
    EXPECT_EQ(quarter.ImageCoordinate(0, 6000), 2);
    EXPECT_EQ(quarter.ImageCoordinate(1499, 6000), 5998);
    // A fitted scale reaches neither past the image nor skips its first pixel.
    const ViewZoom fitted = ViewZoom::Fit(6000, 4000, 1000, 1000);
    const int width = fitted.ScreenLength(6000);
    EXPECT_LT(fitted.ImageCoordinate(width - 1, 6000), 6000);
    EXPECT_GT(fitted.ImageCoordinate(width - 1, 6000), 5990);
    EXPECT_LT(fitted.ImageCoordinate(0, 6000), 4);
    // Coordinates past the image clamp to its edge; an image of one pixel shows on one.
    EXPECT_EQ(three.ImageCoordinate(1000, 100), 99);
    EXPECT_EQ(quarter.ScreenLength(1), 1);
}

}  // namespace
