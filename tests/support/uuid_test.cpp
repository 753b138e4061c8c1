#include "support/uuid.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace talvoren::support {
namespace {

constexpr std::string_view v7 = "01890a5d-ac96-774b-bcce-b302099a8057";

TEST(ParseUuid, AcceptsTheFourStandardForms) {
  const std::vector<std::string_view> forms = {
      "01890a5d-ac96-774b-bcce-b302099a8057",
      "01890a5dac96774bbcceb302099a8057",
      "{01890a5d-ac96-774b-bcce-b302099a8057}",
      "urn:uuid:01890a5d-ac96-774b-bcce-b302099a8057",
      "01890A5D-AC96-774B-BCCE-B302099A8057",
      "{01890A5d-aC96-774b-BCCE-b302099a8057}",
  };
  for (const std::string_view form : forms) {
    const auto uuid = parse_uuid(form);
    ASSERT_TRUE(uuid) << form;
    EXPECT_EQ(format_uuid(*uuid), v7) << form;
    EXPECT_EQ(uuid_version(*uuid), 7) << form;
  }
}

TEST(ParseUuid, RefusesEverythingElse) {
  const std::vector<std::string_view> refused = {
      "",
      "URN:UUID:01890a5d-ac96-774b-bcce-b302099a8057",
      "urn:uuid:01890a5dac96774bbcceb302099a8057",
      "{01890a5dac96774bbcceb302099a8057}",
      "{01890a5d-ac96-774b-bcce-b302099a8057",
      "01890a5d-ac96-774b-bcce-b302099a8057}",
      "(01890a5d-ac96-774b-bcce-b302099a8057)",
      "01890a5d-ac96-774b-bcce-b302099a805",
      "01890a5d-ac96-774b-bcce-b302099a80577",
      "01890a5dac96774bbcceb302099a805",
      "01890a5d-ac96774b-bcce-b302099a80570",
      "01890a5d-ac96-774b-bcce-b302099a805g",
      " 01890a5d-ac96-774b-bcce-b302099a8057",
      "01890a5d-ac96-774b-bcce-b302099a8057\n",
      "+1890a5d-ac96-774b-bcce-b302099a8057",
      "zasoby Talvoren",
  };
  for (const std::string_view text : refused) {
    EXPECT_FALSE(parse_uuid(text)) << text;
  }
}

TEST(ParseUuid, VersionIsTheThirteenthDigit) {
  EXPECT_EQ(uuid_version(*parse_uuid("f47ac10b-58cc-4372-a567-0e02b2c3d479")), 4);
  EXPECT_EQ(uuid_version(*parse_uuid("00000000-0000-f000-0000-000000000000")), 15);
  EXPECT_EQ(uuid_version(*parse_uuid("00000000-0000-0000-0000-000000000000")), 0);
}

using Random = std::array<std::uint8_t, UuidV7Sequence::random_bytes>;

TEST(UuidV7Sequence, LaysOutTimestampVersionCounterAndVariant) {
  UuidV7Sequence sequence;
  const Random random{0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  const Uuid uuid = sequence.next(0x01890A5DAC96, random);
  const std::string text = format_uuid(uuid);
  EXPECT_EQ(text.substr(0, 13), "01890a5d-ac96");
  EXPECT_EQ(text[14], '7');
  // Seeded in the lower half of the counter's range: 0xFFFF becomes 0x7FF.
  EXPECT_EQ(text.substr(15, 3), "7ff");
  // The variant's two bits replace the top of the random tail: 0x12 becomes 0x92.
  EXPECT_EQ(text.substr(19), "9234-56789abcdef0");
  EXPECT_EQ(uuid_version(uuid), 7);
  EXPECT_EQ(parse_uuid(text), uuid);
}

TEST(UuidV7Sequence, StaysInOrderWithinAMillisecondAndWhenTheClockGoesBack) {
  UuidV7Sequence sequence;
  Random random{};
  std::vector<Uuid> made;
  // Random bytes that would sort backwards if they decided the order.
  const auto next = [&](std::uint64_t milliseconds) {
    random.fill(static_cast<std::uint8_t>(0xFF - made.size() % 256));
    made.push_back(sequence.next(milliseconds, random));
  };
  next(1000);
  // More than the counter holds, so the timestamp has to move on.
  for (int i = 0; i < 5000; ++i) {
    next(1000);
  }
  next(999);
  next(5000);
  next(4000);
  for (std::size_t i = 1; i < made.size(); ++i) {
    ASSERT_LT(made[i - 1], made[i]) << i;
    ASSERT_EQ(uuid_version(made[i]), 7);
    ASSERT_EQ(made[i][8] & 0xC0, 0x80);
  }
  // A new millisecond starts from its own time again.
  EXPECT_EQ(format_uuid(made[made.size() - 2]).substr(0, 13), "00000000-1388");
}

}  // namespace
}  // namespace talvoren::support
