/*
 * Draws a transport key as a face that slides down onto a shortening front edge when pressed or
 * latched, and keeps menu clicks away from the normal button press. mouseDown and mouseUp share
 * rightClickDown, so a click that opened the menu never reaches juce::Button on release. glyph
 * builds each KeySymbol's path in a unit box, and paintButton scales it to the key face and fills
 * it twice: once as a shadow, once in the symbol colour.
 */
#include "ui/look/PianoKey.h"

#include "ui/look/DeckControl.h"
#include "ui/look/PopupMenus.h"
#include "ui/look/SkinList.h"

namespace wendloft::ui
{
PianoKey::PianoKey(const juce::String& caption, KeySymbol keySymbol, bool isRecordKey)
    : juce::Button(caption), symbol(keySymbol), recordKey(isRecordKey)
{
    // The base constructor takes the caption as the component name; this also stores it as the
    // button text.
    setButtonText(caption);
    makeDeckControl(*this);
}

void PianoKey::setLatched(bool shouldBeLatched)
{
    // Returning on no change skips a needless repaint.
    if (latched == shouldBeLatched)
        return;
    latched = shouldBeLatched;
    repaint();
}

void PianoKey::mouseDown(const juce::MouseEvent& e)
{
    // A menu click runs onRightClick only when one is set. Without it, the click falls through and
    // presses the key like a left click.
    if (isMenuClick(e.mods) && onRightClick)
    {
        // The base button never saw this press, so the matching mouseUp must be swallowed as well.
        rightClickDown = true;
        onRightClick();
        return;
    }
    // Cleared on every ordinary press, so the release that follows goes to juce::Button.
    rightClickDown = false;
    juce::Button::mouseDown(e);
}

void PianoKey::mouseUp(const juce::MouseEvent& e)
{
    if (rightClickDown)
    {
        rightClickDown = false;
        return;
    }
    juce::Button::mouseUp(e);
}

namespace
{
void addTriangle(juce::Path& path, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
{
    path.addTriangle(a, b, c);
}

// A triangle 0.6 high and 0.49 long whose upright edge stands at x, pointing left or right.
void addArrowHead(juce::Path& path, float edgeX, bool pointsRight)
{
    // The tip lies 0.49 from the upright edge, to the right or to the left.
    const float tipX = pointsRight ? edgeX + 0.49f : edgeX - 0.49f;
    addTriangle(path, { edgeX, -0.3f }, { edgeX, 0.3f }, { tipX, 0.0f });
}

void addPolygon(juce::Path& path, std::initializer_list<juce::Point<float>> corners)
{
    // The first corner starts a subpath and each later one is joined by a line, so each call adds
    // one closed outline.
    bool first = true;
    for (auto corner : corners)
    {
        if (first)
            path.startNewSubPath(corner);
        else
            path.lineTo(corner);
        first = false;
    }
    path.closeSubPath();
}
} // namespace

// Shapes are laid out in a unit box around the origin and scaled by s at the end. With s = 40, the
// play triangle's height of 0.72 becomes 28.8 px.
juce::Path PianoKey::glyph(KeySymbol keySymbol, float s)
{
    juce::Path path;
    switch (keySymbol)
    {
        case KeySymbol::record: path.addEllipse(-0.31f, -0.31f, 0.62f, 0.62f); break;
        case KeySymbol::play: addTriangle(path, { -0.3f, -0.36f }, { -0.3f, 0.36f }, { 0.29f, 0.0f }); break;
        case KeySymbol::pause:
            path.addRectangle(-0.28f, -0.33f, 0.19f, 0.66f);
            path.addRectangle(0.09f, -0.33f, 0.19f, 0.66f);
            break;
        case KeySymbol::stop: path.addRectangle(-0.28f, -0.28f, 0.56f, 0.56f); break;
        case KeySymbol::rewind:
            // The second head's tip lands at 0.01, just over the first head's upright edge at
            // 0.02, so the two arrows touch.
            addArrowHead(path, 0.02f, false);
            addArrowHead(path, 0.5f, false);
            break;
        case KeySymbol::fastForward:
            addArrowHead(path, -0.5f, true);
            addArrowHead(path, -0.02f, true);
            break;
        case KeySymbol::toStart:
            path.addRectangle(-0.42f, -0.3f, 0.1f, 0.6f);
            addArrowHead(path, 0.04f, false);
            addArrowHead(path, 0.46f, false);
            break;
        case KeySymbol::toEnd:
            addArrowHead(path, -0.46f, true);
            addArrowHead(path, -0.04f, true);
            path.addRectangle(0.32f, -0.3f, 0.1f, 0.6f);
            break;
        case KeySymbol::eject:
            addTriangle(path, { -0.36f, 0.06f }, { 0.36f, 0.06f }, { 0.0f, -0.34f });
            path.addRectangle(-0.36f, 0.18f, 0.72f, 0.14f);
            break;
        case KeySymbol::load:
            addPolygon(path, { { -0.4f, 0.3f }, { -0.4f, -0.28f }, { -0.12f, -0.28f }, { -0.04f, -0.18f },
                               { 0.32f, -0.18f }, { 0.32f, -0.04f }, { -0.22f, -0.04f }, { -0.36f, 0.3f } });
            addPolygon(path, { { -0.3f, 0.3f }, { -0.16f, 0.04f }, { 0.44f, 0.04f }, { 0.3f, 0.3f } });
            break;
        case KeySymbol::save:
            path.addRectangle(-0.08f, -0.38f, 0.16f, 0.3f);
            addTriangle(path, { -0.28f, -0.1f }, { 0.28f, -0.1f }, { 0.0f, 0.16f });
            path.addRectangle(-0.36f, 0.22f, 0.72f, 0.12f);
            break;
        // Leaves the path empty; paintButton then draws the key without a glyph.
        default: break;
    }
    // Scaling happens last, so every case above can stay in unit coordinates.
    path.applyTransform(juce::AffineTransform::scale(s));
    return path;
}

void PianoKey::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto& sk = skin();
    const float width = (float) getWidth();
    const float height = (float) getHeight();
    // A latched key is drawn exactly like one held down.
    const bool pressed = down || latched;
    // The front edge's bottom always sits 3 px above the key's bottom. For a key 80 px high, an
    // unpressed face spans 0 to 64 with the front at 61 to 77. A pressed face spans 7 to 72 with
    // the front at 69 to 77.
    const float travel = pressed ? 7.0f : 0.0f;
    const float front = pressed ? 5.0f : 13.0f;
    const float faceHeight = height - travel - front - 3.0f;

    auto top = recordKey ? sk.recKey.brighter(0.1f) : sk.keyTop;
    auto face = recordKey ? sk.recKey.darker(0.3f) : sk.keyFace;
    const auto frontColour = recordKey ? sk.recKey.darker(0.6f) : sk.keyFront;
    if (highlighted && ! pressed)
    {
        top = top.brighter(0.15f);
        face = face.brighter(0.1f);
    }
    if (pressed)
    {
        top = top.darker(0.18f);
        face = face.darker(0.12f);
    }

    g.setColour(juce::Colours::black);
    // The dark well starts 4 px down. A pressed face starts at 7, so a dark band shows above it.
    g.fillRoundedRectangle(0.0f, 4.0f, width, height - 4.0f, 4.0f);

    // The front is drawn first and starts 3 px above the face's bottom, so the face's rounded
    // lower corners overlap it with no gap.
    const juce::Rectangle<float> frontArea(2.0f, travel + faceHeight - 3.0f, width - 4.0f, front + 3.0f);
    g.setGradientFill(juce::ColourGradient::vertical(frontColour.brighter(0.2f), frontColour.darker(0.4f), frontArea));
    g.fillRoundedRectangle(frontArea, 4.0f);

    const juce::Rectangle<float> faceArea(2.0f, travel, width - 4.0f, faceHeight);
    // The gradient runs over the face alone, from travel to travel + faceHeight, so it moves with
    // the face when pressed.
    g.setGradientFill(juce::ColourGradient::vertical(top, travel, face, travel + faceHeight));
    g.fillRoundedRectangle(faceArea, 4.0f);

    g.setColour(juce::Colours::white.withAlpha(pressed ? 0.08f : 0.18f));
    g.drawLine(6.0f, travel + 1.2f, width - 6.0f, travel + 1.2f, 1.2f);

    g.setColour(juce::Colours::black.withAlpha(0.5f));
    g.drawRoundedRectangle(faceArea, 4.0f, 1.0f);

    // The glyph box trims 30% of the face width from each side and 26% of its height from the top
    // and bottom. A 60 × 50 face gives a 24 × 24 box, and the smaller side becomes the glyph size.
    const auto glyphBox = faceArea.reduced(faceArea.getWidth() * 0.3f, faceArea.getHeight() * 0.26f);
    const auto shape = glyph(symbol, juce::jmin(glyphBox.getWidth(), glyphBox.getHeight()));
    // A symbol with no glyph leaves the face blank.
    if (shape.isEmpty())
        return;
    const auto centre = glyphBox.getCentre();
    g.setColour(juce::Colours::black.withAlpha(0.45f));
    // The shadow copy is the same shape drawn 1.2 px lower, under the coloured glyph.
    g.fillPath(shape, juce::AffineTransform::translation(centre.x, centre.y + 1.2f));
    auto glyphColour = recordKey ? juce::Colour(0xfffff4f2) : sk.keySymbol;
    // A disabled key dims only its glyph; the key body is drawn as usual.
    if (! isEnabled())
        glyphColour = glyphColour.withAlpha(0.35f);
    g.setColour(glyphColour);
    g.fillPath(shape, juce::AffineTransform::translation(centre));
}
} // namespace wendloft::ui
