// The whole-file read and the reservation rule: what a load reports, and the image it holds.
#include <cstddef>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace {

// gtest prints the cases of these tables by their names, finding PrintTo by their namespace.
using ::PrintTo; // NOLINT(misc-unused-using-decls): gtest's printer uses it

// The whole-file read and the reservation rule

// A size of bytes and the capacity reported for it, in a memory layout.
using SizeCase = std::tuple<std::pair<std::size_t, std::size_t>, Layout>;

std::string sizeCaseName(const testing::TestParamInfo<SizeCase>& test)
{
    const auto& [sizes, layout] = test.param;
    return std::to_string(sizes.first) + "_" + layoutName(layout);
}

class FileSize : public Gameboy, public testing::WithParamInterface<SizeCase> {};

TEST_P(FileSize, ReportsLengthAndReservedCapacity)
{
    const auto& [sizes, layout] = GetParam();
    const auto [size, capacity] = sizes;
    const std::string bytes = bytesOf(make("rom.gb", size));
    expectLoad(loadImage({"rom.gb"}, {.layout = layout}), bytes, capacity);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FileSize,
    testing::Combine(
        testing::Values(std::pair{0UZ, 512UZ}, std::pair{1UZ, 512UZ}, std::pair{100UZ, 512UZ},
                        std::pair{511UZ, 512UZ}, std::pair{512UZ, 513UZ}, std::pair{513UZ, 514UZ},
                        std::pair{32768UZ, 32769UZ},
                        // below 1 MiB in small pages, from it in huge pages,
                        // reported exactly; from 2 MiB in more than one
                        std::pair{1048574UZ, 1048575UZ}, std::pair{1048575UZ, 1048576UZ},
                        std::pair{1048576UZ, 1048577UZ}, std::pair{2097151UZ, 2097152UZ},
                        std::pair{2097152UZ, 2097153UZ}, std::pair{3145728UZ, 3145729UZ}),
        testing::ValuesIn(bothLayouts)),
    sizeCaseName);

TEST_F(Gameboy, FileReportingSizeZeroIsReadWhole)
{
    // /proc files report size 0 but have content.
    const std::string content = bytesOf("/proc/version");
    ASSERT_FALSE(content.empty());
    ASSERT_LT(content.size(), 512U);
    fs::create_symlink("/proc/version", dir / "version.gb");
    for (const Layout layout : bothLayouts) {
        SCOPED_TRACE(layoutName(layout));
        expectLoad(loadImage({"version.gb"}, {.layout = layout}), content, 512);
    }
}

// A pipe reports size 0: the buffer starts at 512 bytes and doubles until the bytes fit, its
// bytes kept as it grows: in small pages, which move or grow in place; into huge pages from
// 1 MiB on; within them to 2 MiB; and from 4 MiB on, from one huge mapping to another. A pipe
// that fills the first 512 bytes exactly still grows once, to meet the end of the file.
class Pipe : public Gameboy, public testing::WithParamInterface<SizeCase> {};

TEST_P(Pipe, GrowsTheBuffer)
{
    const auto& [sizes, layout] = GetParam();
    const auto [size, capacity] = sizes;
    const std::string bytes = randomBytes(size);
    const std::jthread writer = feed("pipe.gb", bytes);
    expectLoad(loadImage({"pipe.gb"}, {.layout = layout}), bytes, capacity);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Pipe,
                         testing::Combine(testing::Values(std::pair{512UZ, 1024UZ},
                                                          std::pair{100000UZ, 131072UZ},
                                                          std::pair{1500000UZ, 2097152UZ},
                                                          std::pair{3000000UZ, 4194304UZ}),
                                          testing::ValuesIn(bothLayouts)),
                         sizeCaseName);

} // namespace
