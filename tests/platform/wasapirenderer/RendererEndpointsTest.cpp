/*
 * Lays out imitation procfs sound folders in a temporary directory and checks which cards
 * CRendererEndpoints::List turns into endpoints. Names come from the cards file, while ids and
 * playback ability come from each card's own folder, so a test can make the two disagree. The last
 * test puts a FIFO where a card's id file belongs and checks that listing still returns.
 */
#include "platform/wasapirenderer/RendererEndpoints.h"

#include "support/FifoRead.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

using testing_support::TempDir;

// A card folder as procfs shows it; empty texts leave the file out.
void AddCard(const TempDir& root, int card, const std::string& id, const std::string& usbid,
             const std::vector<std::string>& pcms) {
    const std::string folder = "card" + std::to_string(card);
    if (!id.empty())
        root.Write(folder + "/id", id + "\n");
    if (!usbid.empty())
        root.Write(folder + "/usbid", usbid + "\n");
    // The info text says PLAYBACK for capture folders too, so the Mic card below is left out on
    // account of its folder name, pcm0c.
    for (const auto& pcm : pcms)
        root.Write(folder + "/" + pcm + "/info", "stream: PLAYBACK\n");
}

TEST(RendererEndpointsTest, CardsThatPlayBecomeEndpoints) {
    TempDir root;
    // Cards 3, 4 and 11 are missing from this list on purpose. Card 11 has a valid id and still
    // becomes an endpoint, with that id as its name.
    root.Write("cards", " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
                        "                      HDA Intel PCH at 0xf7f10000 irq 32\n"
                        " 1 [DAC            ]: USB-Audio - Velvet USB DAC\n"
                        "                      Velvet USB DAC at usb-0000:00:14.0-2, high speed\n"
                        " 2 [Mic            ]: USB-Audio - Desk Mic\n"
                        "                      Desk Mic at usb-0000:00:14.0-3\n"
                        " 10 [Second        ]: USB-Audio - Second DAC\n"
                        "                      Second DAC at usb\n");
    AddCard(root, 0, "PCH", "", {"pcm0p", "pcm0c"});
    // A well-formed usbid yields a USB id in upper case: 1a2b:c3d4 becomes VID_1A2B&PID_C3D4,
    // followed by the card id.
    AddCard(root, 1, "DAC", "1a2b:c3d4", {"pcm0p"});
    AddCard(root, 2, "Mic", "1111:2222", {"pcm0c"});     // capture only
    AddCard(root, 3, "bad id", "", {"pcm0p"});           // not a name ALSA would accept
    AddCard(root, 4, "", "", {"pcm0p"});                 // no id
    // The "g" is no hex digit, so the card falls back to the ALSA\CARD_ form but is still listed.
    // Its playback device is number 3, so device 0 is not required.
    AddCard(root, 10, "Second", "ab12:00fg", {"pcm3p"}); // a malformed usbid
    AddCard(root, 11, "Unnamed", "0001:0002", {"pcm0p"});
    // A folder whose name has no card number after "card" is passed over.
    root.Write("cardx/id", "X\n");

    const auto endpoints = CRendererEndpoints::List(root.path());
    struct Expected {
        int card;
        std::string name, id, pcm;
    };
    const std::vector<Expected> expected = {
        {0, "HDA Intel PCH", "ALSA\\CARD_PCH", "default:CARD=PCH"},
        {1, "Velvet USB DAC", "USB\\VID_1A2B&PID_C3D4&CARD_DAC", "default:CARD=DAC"},
        {10, "Second DAC", "ALSA\\CARD_Second", "default:CARD=Second"},
        {11, "Unnamed", "USB\\VID_0001&PID_0002&CARD_Unnamed", "default:CARD=Unnamed"},
    };
    // Fatal, because the loop below indexes both lists with the same counter.
    ASSERT_EQ(endpoints.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(endpoints[i].card, expected[i].card);
        EXPECT_EQ(endpoints[i].name, expected[i].name);
        EXPECT_EQ(endpoints[i].id, expected[i].id);
        EXPECT_EQ(endpoints[i].pcmName, expected[i].pcm);
    }
}

TEST(RendererEndpointsTest, AMissingRootListsNothing) {
    TempDir root;
    EXPECT_TRUE(CRendererEndpoints::List(root.path() + "/absent").empty());
}

} // namespace

// A FIFO where procfs has a file is an unreadable file, not a hang.
TEST(RendererEndpointsTest, AFifoInPlaceOfACardFileIsSkipped) {
    TempDir root;
    root.Write("cards", " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
                        " 1 [DAC            ]: USB-Audio - Velvet USB DAC\n");
    AddCard(root, 0, "PCH", "", {"pcm0p"});
    // Written by hand because AddCard would create a regular id file or none. Card 1 has a
    // playback folder and a line in cards, so its id is the one thing that can keep it out.
    root.Write("card1/pcm0p/info", "stream: PLAYBACK\n");
    std::vector<RendererEndpoint> endpoints;
    // Opening a FIFO for reading normally blocks until a writer appears, which is the hang this
    // guards against.
    ASSERT_TRUE(testing_support::ReturnsBesideFifo(
        root.path() + "/card1/id", [&] { endpoints = CRendererEndpoints::List(root.path()); }));
    ASSERT_EQ(endpoints.size(), 1u);
    EXPECT_EQ(endpoints[0].card, 0);
}
