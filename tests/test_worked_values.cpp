// Worked values of the whole evaluation, through the public functions.
#include <gtest/gtest.h>

#include "evaluate.h"
#include "links.h"
#include "sites.h"

// Checks outputTotals directly, without the printing, on the linked built-in table: first all
// Basic, then with one MiningG5 at 118.
TEST(WorkedValues, BasicAndSingleMiningOnFullTable) {
    sites = builtinSites();
    buildLinks();
    ::Setup setup(sites.size(), Basic);
    OutputTotals basic = outputTotals(setup);
    EXPECT_EQ(basic.miranium, 16550);
    EXPECT_EQ(basic.revenue, 27675);
    EXPECT_EQ(basic.storage, 6000);
    setup[siteIndex(118)] = MiningG5;
    OutputTotals m5 = outputTotals(setup);
    EXPECT_EQ(m5.miranium, 16875);
    EXPECT_EQ(m5.revenue, 27614);
    EXPECT_EQ(m5.storage, 6000);
    // There is no fixture here, so the unlinked table is put back by hand.
    sites = builtinSites();
}
