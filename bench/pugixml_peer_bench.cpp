// The peer of opening a register: a bare one-thread pugixml parse of the file into its DOM,
// which is what any reader of the file has to do at least. Counts the cards (the dictionaries
// of the array under "cardsRegister" / "cards"), so that its work can be checked.
//
//   pugixml_peer_bench FILE     prints {"ms":..., "cards":...}

#include <pugixml.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pugixml_peer_bench FILE\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    pugi::xml_document doc;
    const pugi::xml_parse_result result = doc.load_file(argv[1], pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        std::fprintf(stderr, "pugixml_peer_bench: %s\n", result.description());
        return 1;
    }
    long cards = -1;
    const pugi::xml_node top = doc.child("plist").child("dict");
    for (pugi::xml_node key = top.child("key"); key; key = key.next_sibling("key")) {
        if (std::strcmp(key.child_value(), "cardsRegister") != 0)
            continue;
        const pugi::xml_node storage = key.next_sibling();
        for (pugi::xml_node inner = storage.child("key"); inner; inner = inner.next_sibling("key")) {
            if (std::strcmp(inner.child_value(), "cards") != 0)
                continue;
            cards = 0;
            for (pugi::xml_node card = inner.next_sibling().child("dict"); card; card = card.next_sibling("dict"))
                ++cards;
        }
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("{\"ms\":%.1f,\"cards\":%ld}\n", ms, cards);
    return 0;
}
