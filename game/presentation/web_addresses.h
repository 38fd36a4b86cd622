// The game's web addresses, in one place. The hosts are placeholders (the reserved .example names)
// until the game has its pages; every address is fixed https (nothing the player types goes into
// one), and they are opened only through the runner's url_open.
#pragma once

namespace web {

// The game's page in the phone store.
inline constexpr const char* kStorePage = "https://store.example/store/apps/details?id=example.pelmora";
// The start of the microblog's share link; the encoded store page follows.
inline constexpr const char* kShareLink = "https://microblog.example/intent/tweet?original_referer=";
// The share link's hashtags: the game and its maker.
inline constexpr const char* kShareTags = "#Pelmora, #PelmoraMakers";
// The maker's pages on the two social sites (the buttons oGooglePlus and oFacebook).
inline constexpr const char* kGooglePlusPage = "https://social-one.example/pelmoramakers";
inline constexpr const char* kFacebookPage = "https://social-two.example/pelmoramakers";

}  // namespace web
