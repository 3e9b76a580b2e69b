// The site's own script, in place of pkgdown's (which needs libraries from
// content delivery networks): the table of contents of a page (#toc, from
// its h2 and h3 headings), following the reading position, the popovers of
// footnotes, and the search box over pkgdown's index (search.json).
(function($) {
  $(function() {
    var nav = $("#toc");
    if (nav.length) {
      var list = $('<ul class="nav nav-pills flex-column"></ul>');
      var sub = null;
      $("main h2, main h3").each(function() {
        var h = $(this);
        var id = h.attr("id") || h.closest("div.section, section").attr("id");
        if (!id) return;
        var link = $('<a class="nav-link"></a>').attr("href", "#" + id)
          .text(h.clone().children(".anchor").remove().end().text().trim());
        var item = $('<li class="nav-item"></li>').append(link);
        if (this.tagName === "H2" || !sub) {
          list.append(item);
          sub = this.tagName === "H2" ? $('<ul class="nav nav-pills flex-column ms-3"></ul>') : null;
          if (sub) item.append(sub);
        } else {
          sub.append(item);
        }
      });
      list.find("ul:empty").remove();
      nav.append(list);
      if (window.bootstrap && bootstrap.ScrollSpy) {
        new bootstrap.ScrollSpy(document.body,
          { target: "#toc", offset: $("nav.navbar").outerHeight() + 1 });
      }
    }
    if (window.bootstrap && bootstrap.Popover) {
      $('[data-bs-toggle="popover"]').each(function() {
        new bootstrap.Popover(this, { container: "body", html: true,
          trigger: "focus", placement: "top", sanitize: false });
      });
    }

    var input = $("#search-input");
    if (input.length) search(input);
  });

  // Entries of the index that hold every word of the query, the first 20,
  // in a menu under the box.
  function search(input) {
    var index = input.data("search-index");
    var root = index.replace(/search[.]json$/, "");
    var entries = null;
    var menu = $('<div class="dropdown-menu site-search"></div>');
    input.closest("form").css("position", "relative").append(menu)
      .on("submit", function(e) { e.preventDefault(); });
    function load() {
      if (!entries) entries = fetch(index).then(function(r) { return r.json(); });
      return entries;
    }
    function hide() { menu.removeClass("show").empty(); }
    input.on("focus", load);
    input.on("keydown", function(e) { if (e.key === "Escape") hide(); });
    input.on("blur", function() { setTimeout(hide, 200); });
    input.on("input", function() {
      var query = this.value;
      var words = query.toLowerCase().split(/\s+/).filter(function(w) { return w; });
      if (words.join("").length < 2) { hide(); return; }
      load().then(function(data) {
        if (input.val() !== query) return;
        var hits = data.filter(function(d) {
          var text = [d.title, d.what, d.previous_headings, d.text, d.code]
            .join(" ").toLowerCase();
          return words.every(function(w) { return text.indexOf(w) >= 0; });
        }).slice(0, 20);
        menu.empty();
        if (!hits.length) {
          menu.append($('<span class="dropdown-item-text"></span>').text("No results."));
        }
        hits.forEach(function(d) {
          var href = root + d.path.replace(/^[/]/, "") + (d.id ? "#" + d.id : "");
          var label = [d.dir, d.title, d.what === d.title ? "" : d.what]
            .filter(function(x) { return x; }).join(" › ");
          menu.append($('<a class="dropdown-item"></a>').attr("href", href).text(label));
        });
        menu.addClass("show");
      });
    });
  }
})(window.jQuery);
