// The certificate drawn by cairo on its PDF surface, in memory, with its
// simple text API and the DejaVu Sans font.

#include "CertificatePdf.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <memory>

namespace cli
{
namespace
{

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

/// Draws text at its place, smaller where it would be wider than allowed.
void drawText(cairo_t* cr, const session::CertificateText& text)
{
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           text.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, text.size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.text.c_str(), &extents);
    if (text.maxWidth > 0 && extents.x_advance > text.maxWidth) {
        cairo_set_font_size(cr, text.size * text.maxWidth / extents.x_advance);
    }
    cairo_move_to(cr, text.x, text.y);
    cairo_show_text(cr, text.text.c_str());
}

void drawPage(cairo_t* cr, const session::CertificatePage& page)
{
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (const session::CertificateRule& rule : page.rules) {
        cairo_set_line_width(cr, rule.width);
        cairo_move_to(cr, rule.x1, rule.y1);
        cairo_line_to(cr, rule.x2, rule.y2);
        cairo_stroke(cr);
    }
    for (const session::CertificateText& text : page.texts) {
        drawText(cr, text);
    }
    cairo_show_page(cr);
}

} // namespace

bool certificatesAvailable()
{
    return true;
}

std::string certificatePdf(const session::CertificateLayout& layout, std::string& error)
{
    std::string bytes;
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_pdf_surface_create_for_stream(appendBytes, &bytes, session::CertificateLayout::kWidth,
                                            session::CertificateLayout::kHeight),
        cairo_surface_destroy);
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, "Certificate of data sanitization");
    const std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
    for (const session::CertificatePage& page : layout.pages) {
        drawPage(cr.get(), page);
    }
    cairo_status_t status = cairo_status(cr.get());
    cairo_surface_finish(surface.get());
    if (status == CAIRO_STATUS_SUCCESS) {
        status = cairo_surface_status(surface.get());
    }
    if (status != CAIRO_STATUS_SUCCESS) {
        error = std::string("cairo could not draw it: ") + cairo_status_to_string(status);
        return {};
    }
    return bytes;
}

} // namespace cli
