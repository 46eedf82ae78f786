/*
 * guirepicons - the report component editor's toolbar pictures: set output type, save to job
 * and confirm, 24 by 24 XPM data.
 */
#ifndef HV_GUI_MOTIF_GUIREPICONS_H
#define HV_GUI_MOTIF_GUIREPICONS_H

namespace repicons {

// clang-format off
/* kOutputTypeIcon */
const char* const kOutputTypeIcon[] = {
    "24 24 4 1",
    ". c None",
    "# c #000000",
    "o c #3060c0",
    "w c #ffffff",
    "........................",
    "........................",
    "........................",
    "...##################...",
    "...#wwwwwwwwwwwwwwww#...",
    "...#woooooooooooooow#...",
    "...#woooooooooooooow#...",
    "...#wwwwwwwwwwwwwwww#...",
    "...#wwwwwwwwwwwwwwww#...",
    "...#woooooooooooooow#...",
    "...#woooooooooooooow#...",
    "...#wwwwwwwwwwwwwwww#...",
    "...#wwwwwwwwwwwwwwww#...",
    "...#woooooooooooooow#...",
    "...#woooooooooooooow#...",
    "...#wwwwwwwwwwwwwwww#...",
    "...#wwwwwwwwwwwwwwww#...",
    "...#woooooooooooooow#...",
    "...#woooooooooooooow#...",
    "...#wwwwwwwwwwwwwwww#...",
    "...##################...",
    "........................",
    "........................",
    "........................"
};

/* kSaveToJobIcon */
const char* const kSaveToJobIcon[] = {
    "24 24 7 1",
    ". c None",
    "# c #000000",
    "b c #203080",
    "g c #a0a0a0",
    "w c #ffffff",
    "r c #c02020",
    "y c #e0c040",
    "........................",
    "........................",
    "..################......",
    "..#bbbbbbbbbbbbbb#......",
    "..#bbbbbbbbbbbbbb#......",
    "..#bbbbbbbbbbbbbb#......",
    "..#bbbbbbbbbbbbbb#......",
    "..#bbbbbbbbbbbbbb#......",
    "..#gggggggggggggg#......",
    "..#gggggggggggggg#......",
    "..#gggggggggggggg#......",
    "..#gggggggggggggg#......",
    "..#gggggggggggggg#......",
    "..#gggggggggggggg#......",
    "..#gggggggggggggg#......",
    "..#gggggggggggggg#......",
    "..#gggggggggggggg#......",
    "..################r.....",
    ".................rrryyy.",
    "..................rrryy.",
    "..................yrrry.",
    "..................yyrrr.",
    "..................yyyrr.",
    "........................"
};

/* kConfirmIcon */
const char* const kConfirmIcon[] = {
    "24 24 7 1",
    ". c None",
    "# c #000000",
    "g c #20a040",
    "d c #106020",
    "w c #ffffff",
    "l c #c0f0c0",
    "s c #808080",
    "......................s.",
    "......................s.",
    ".....l......l......l..s.",
    "....l......l......l...s.",
    "...l......l......l....s.",
    "..l......l......l...g.s.",
    "........l......l...gg.s.",
    ".......l......l...gggls.",
    "......l......l...gggl.s.",
    ".....l......l...gggl..s.",
    "....l......l...gggl...s.",
    "...ld.....l...gggl....s.",
    "..l.dd...l...gggl.....s.",
    "....ddd.l...gggl......s.",
    ".....ddd...gggl......ls.",
    "......ddd.gggl......l.s.",
    ".....l.dddggl......l..s.",
    "....l...dddl......l...s.",
    "...l.....dd......l....s.",
    "..l......ld.....l.....s.",
    "........l......l......s.",
    ".......l......l......ls.",
    "ssssssssssssssssssssssss",
    "......................s."
};
// clang-format on

} // namespace repicons

#endif
