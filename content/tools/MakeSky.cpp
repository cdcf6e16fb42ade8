// Builds the sky of the sample content from Debian's star and constellation
// data:
//   make_sky <out dir> <sky.sql> <BSC star list> <kstars data dir> [<stellarium data dir>]
// Writes stars.bin, constellations.bin, constellations.SSS, planets.SSS with
// its Planet_*.png, and the sky's objects-database rows. With stellarium's
// data (the art switch) constellations.SSS carries the constellation art
// (Constellation_*.png), the planets take stellarium's maps, and space.SSS
// and space_low.SSS show its Milky Way (Milkyway*.png); without it
// constellations.SSS is empty, the planets are flat tints, and the sky boxes
// stay those of make_scenes.
#include "content/tools/ContentFiles.h"
#include "content/tools/ContentImage.h"
#include "content/tools/SkyBuilder.h"
#include "content/tools/SkyScenes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

namespace {

// A message that cannot be serialised ends the whole run: the exception reaches main's handler, so
// no incomplete scene is ever handed to the file writer.
std::string Serialise(const ScenePack::Scene& scene) {
    std::string bytes;
    if (!scene.SerializeToString(&bytes)) throw std::runtime_error("cannot serialise a scene");
    return bytes;
}

// The keys of scene.images are file names relative to the output folder, so the scene and its
// pictures end up side by side there. Pictures are written as they stand, with no resizing or
// renaming.
void WriteScene(const std::string& out, const std::string& name, const content::SceneWithImages& scene) {
    content::WriteFileAtomically(out + "/" + name, Serialise(scene.scene));
    for (const auto& [file, image] : scene.images) content::SavePngAtomically(image, out + "/" + file);
}

}  // namespace

int main(int argc, char** argv) {
    // argv[0] counts too, so these are four or five arguments. Wrong usage exits with 2, a failure
    // while building with 1.
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: make_sky <out dir> <sky.sql> <BSC star list> <kstars data dir> [<stellarium data dir>]\n");
        return 2;
    }
    const std::string out = argv[1], sqlPath = argv[2], starList = argv[3], kstars = argv[4];
    // An empty string means that no stellarium folder was given. Each later choice between art and
    // plain tints tests this one value.
    const std::string stellarium = argc == 6 ? argv[5] : "";
    try {
        const std::vector<content::CatalogueStar> stars = content::ParseBrightStars(content::ReadWholeFile(starList));
        // The map belongs to this very list of stars: AddFigureLines and ArtQuad receive both
        // together, so the stars must not be reordered or filtered after this point.
        const std::map<int, int> indexByHd = content::IndexByHd(stars);
        content::WriteFileAtomically(out + "/stars.bin", content::StarsFileBytes(stars));

        std::vector<content::Constellation> constellations =
            content::ParseConstellationNames(content::ReadWholeFile(kstars + "/cnames.dat"));
        std::vector<std::string> log;
        // Remarks about the figure lines are collected in log instead of ending the run, and are
        // printed once the boundaries have been read as well.
        content::AddFigureLines(constellations, content::ReadWholeFile(kstars + "/clines.dat"), indexByHd, stars, log);
        content::AddBoundaries(constellations, content::ReadWholeFile(kstars + "/cbounds.dat"));
        for (const std::string& line : log) std::printf("make_sky: %s\n", line.c_str());
        // The sort has to come before the two writers below, which thereby see the same order, and
        // before the art step, which keeps pointers into this vector. Sorting later would leave
        // those pointers at other constellations.
        std::sort(constellations.begin(), constellations.end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
        content::WriteFileAtomically(out + "/constellations.bin", content::ConstellationsFileBytes(constellations));
        content::WriteFileAtomically(sqlPath, content::BuildSkySql(stars, constellations));

        // Constellation art.
        std::vector<std::string> artNames, artTextures;
        // artNames, artQuads and artTextures run in parallel: entry i of each describes the same
        // picture, so they are only ever extended together.
        std::vector<std::array<std::array<float, 4>, 4>> artQuads;
        if (!stellarium.empty()) {
            const std::string western = stellarium + "/skycultures/western";
            const std::map<int, int> hipToHd =
                content::ParseHipToHd(content::ReadWholeFile(stellarium + "/stars/default/cross-id.dat"));
            // Pictures with all three anchor stars first; their common
            // handedness then places those that miss one star.
            struct Pending {
                // Points into the constellations vector and owns nothing. It stays valid because
                // that vector is neither resized nor reordered once the art step has begun.
                const content::Constellation* constellation;
                content::ConstellationArt art;
                int width, height;
                std::string texture;
            };
            std::vector<Pending> pending;
            for (const content::ConstellationArt& art :
                 content::ParseConstellationArt(content::ReadWholeFile(western + "/constellationsart.fab"))) {
                const std::string texture = "Constellation_" + art.image;
                // The picture is copied byte for byte before its constellation is looked up, so it
                // is in the output folder even when the entry is then skipped.
                content::WriteFileAtomically(out + "/" + texture, content::ReadWholeFile(western + "/" + art.image));
                auto found = std::find_if(constellations.begin(), constellations.end(),
                                          [&](const auto& c) { return c.abbreviation == art.abbreviation; });
                if (found == constellations.end()) {
                    std::printf("make_sky: art for unknown constellation %s skipped\n", art.abbreviation.c_str());
                    continue;
                }
                // The picture is decoded only for its width and height, which ArtQuad needs.
                const content::Image image = content::LoadImage(western + "/" + art.image);
                pending.push_back({&*found, art, image.width, image.height, texture});
            }
            std::map<std::string, std::array<std::array<float, 4>, 4>> placed;
            // Sum of what QuadHandedness returns for the pictures placed in the first pass.
            // Returns of 1, 1 and -1, for example, leave 1, and this sum is what the second pass
            // hands to ArtQuad.
            int handedness = 0;
            for (int pass = 0; pass < 2; ++pass)
                for (const Pending& p : pending) {
                    // Leaves alone in the second pass what the first one has placed, so only the
                    // failures are tried again.
                    if (placed.count(p.constellation->name)) continue;
                    try {
                        // A constellation without a usable frame throws here, and one whose quad
                        // cannot be worked out throws in the next call. Either way only this
                        // picture is lost, as the handler sits inside the loop.
                        const content::PictureFrame frame = content::ConstellationPictureFrame(*p.constellation, stars);
                        const auto quad = content::ArtQuad(p.art, p.width, p.height, frame, hipToHd, indexByHd, stars,
                                                           pass == 0 ? 0 : handedness);
                        placed[p.constellation->name] = quad;
                        // Counted in the first pass only, so the sum stays fixed while the second
                        // pass uses it.
                        if (pass == 0) handedness += content::QuadHandedness(quad);
                    } catch (const std::exception& e) {
                        // A failure in the first pass is not reported, since the picture gets
                        // another try; a failure in the second is final.
                        if (pass == 1) std::printf("make_sky: art of %s skipped: %s\n", p.constellation->name.c_str(), e.what());
                    }
                }
            std::printf("make_sky: %zu constellation pictures placed (%d turned one way more than the other)\n",
                        placed.size(), handedness);
            // Walks pending and not the map, so the scene keeps the order of the art file and has
            // each picture's texture name at hand.
            for (const Pending& p : pending) {
                const auto quad = placed.find(p.constellation->name);
                if (quad == placed.end()) continue;
                artNames.push_back(p.constellation->name);
                artQuads.push_back(quad->second);
                artTextures.push_back(p.texture);
            }
        }
        // The file is written in every case. It is empty without stellarium's data, and also when
        // none of its pictures could be placed.
        content::WriteFileAtomically(out + "/constellations.SSS",
                                     artNames.empty() ? std::string()
                                                      : Serialise(content::BuildConstellationArtScene(
                                                            artNames, artQuads, artTextures)));

        // The Moon and planets.
        std::vector<std::string> textures;
        // Looked up with at() below, so a name from BodyNames that has no entry here ends the run
        // with an exception instead of reading a wrong path.
        static const std::map<std::string, std::string> maps = {
            {"Moon", "moon.png"},       {"Mercury", "mercury.png"}, {"Venus", "venus.png"},
            {"Mars", "mars.png"},       {"Jupiter", "jupiter.png"}, {"Saturn", "saturn.png"},
            {"Uranus", "uranus.png"},   {"Neptune", "neptune.png"}, {"Pluto", "pluto.png"}};
        for (const std::string& body : content::BodyNames()) {
            // The name is the same for tints and for maps, so planets.SSS refers to the same files
            // whichever branch fills them.
            const std::string texture = "Planet_" + body + ".png";
            if (stellarium.empty())
                content::SavePngAtomically(content::BodyTint(body), out + "/" + texture);
            else
                content::WriteFileAtomically(out + "/" + texture,
                                             content::ReadWholeFile(stellarium + "/textures/" + maps.at(body)));
            textures.push_back(texture);
        }
        if (stellarium.empty())
            content::SavePngAtomically(content::RingTint(), out + "/Planet_rings.png", true);
        else
            content::WriteFileAtomically(out + "/Planet_rings.png",
                                         content::ReadWholeFile(stellarium + "/textures/saturn_rings_radial.png"));
        content::WriteFileAtomically(out + "/planets.SSS",
                                     Serialise(content::BuildPlanetsScene(textures, "Planet_rings.png")));

        // The Milky Way in the sky boxes.
        if (!stellarium.empty()) {
            content::Image milkyWay = content::LoadImage(stellarium + "/textures/milkyway.png");
            // Every fourth byte from offset 3 on is a pixel's alpha (3, 7, 11 and so on). Setting
            // it to 255 makes the picture opaque whatever the file holds.
            for (size_t p = 3; p < milkyWay.rgba.size(); p += 4) milkyWay.rgba[p] = 255;
            // Scaled once to three times as wide as high; both sky boxes are built from this one
            // copy.
            const content::Image sky = content::Resize(milkyWay, 3072, 1024);
            WriteScene(out, "space.SSS", content::BuildSpaceScene(sky, "Milkyway"));
            WriteScene(out, "space_low.SSS", content::BuildLowSpaceScene(sky, "Milkyway"));
        }
    } catch (const std::exception& e) {
        // Files written before the failure stay in the output folder; only the exit code tells
        // that the set is incomplete.
        std::fprintf(stderr, "make_sky: %s\n", e.what());
        return 1;
    }
    return 0;
}
