# Conditional accuracy functions and delta plots of data and fits.
#
# A conditional accuracy function (CAF) bins a cell's trials by their times
# (both responses together, at the quantiles of all the cell's times) and
# shows the share of upper responses in each bin against the bin's median
# time. A delta plot compares each cell with the first: at the quantile
# levels of the quantile-probability plot, the difference of the upper
# response's time quantiles (cell minus first cell) against their mean.
# Both are read as accuracy when the upper boundary is the correct
# response, as in the usual coding of conflict tasks.

caf_bins <- 5L
# Fewer trials in a cell than this give no CAF.
caf_min_n <- 10L

# Per cell and bin: its trials, the bin's median time and the share of
# upper responses; bins at the type-8 quantiles of the cell's times.
caf_data <- function(rt, x, cells) {
  rows <- lapply(levels(cells), function(cl) {
    in_cell <- cells == cl
    t <- rt[in_cell]
    up <- x[in_cell]
    bin <- seq_len(caf_bins)
    if (length(t) < caf_min_n)
      return(data.frame(cell = cl, source = "data", bin = bin,
                        lower = NA_real_, upper = NA_real_, n = NA_integer_,
                        t = NA_real_, accuracy = NA_real_))
    edges <- stats::quantile(t, bin[-caf_bins] / caf_bins, names = FALSE,
                             type = 8)
    k <- findInterval(t, edges, left.open = TRUE) + 1L
    data.frame(cell = cl, source = "data", bin = bin,
               lower = c(min(t), edges), upper = c(edges, max(t)),
               n = tabulate(k, caf_bins),
               t = vapply(bin, function(b) stats::median(t[k == b]), 0),
               accuracy = vapply(bin, function(b) mean(up[k == b]), 0))
  })
  do.call(rbind, rows)
}

# The model's CAF of each cell: bins at the quantiles of the model's time
# distribution (both responses), each at its median time, the share of
# upper responses from the increments of P(T <= t, upper).
caf_model <- function(fit) {
  rows <- lapply(levels(fit$cells), function(cl) {
    i <- cell_trials(fit, cl)
    Fu <- function(t) mixture_cdf(fit, i, t, "upper")
    F <- function(t) Fu(t) + mixture_cdf(fit, i, t, "lower")
    P <- F(Inf)
    lo <- fit_low_time(fit, i)
    at <- function(u) mixture_time(function(t) F(t) - u * P, lo, -u * P)
    bin <- seq_len(caf_bins)
    edges <- c(lo, vapply(bin[-caf_bins] / caf_bins, at, 0), Inf)
    U <- Fu(edges)
    data.frame(cell = cl, source = "model", bin = bin,
               lower = edges[-length(edges)], upper = edges[-1L],
               n = NA_integer_,
               t = vapply((bin - 0.5) / caf_bins, at, 0),
               accuracy = diff(U) / (P / caf_bins))
  })
  do.call(rbind, rows)
}

# The time at which the increasing function f crosses 0, for f(lo) = f_lo
# < 0: the bracket doubles in width until it holds the crossing.
mixture_time <- function(f, lo, f_lo) {
  hi <- lo + 1
  while (f(hi) < 0) hi <- lo + 2 * (hi - lo)
  stats::uniroot(f, c(lo, hi), f.lower = f_lo, tol = 1e-6)$root
}

# Delta plot rows from quantile-probability rows (qp_data, qp_model) of the
# upper response: each cell after the first against the first.
delta_rows <- function(qp) {
  up <- qp[qp$response == "upper", ]
  ref <- unlist(up[1L, qp_cols])
  do.call(rbind, lapply(seq_len(nrow(up))[-1L], function(k) {
    q <- unlist(up[k, qp_cols])
    data.frame(cell = up$cell[k], reference = up$cell[1L],
               source = up$source[k], quantile = qp_probs,
               t = (q + ref) / 2, delta = q - ref)
  }))
}

# One CAF panel: data as points joined by dotted lines, the model as
# solid lines, a symbol and line type per cell.
caf_panel <- function(d, m, main, dots) {
  tr <- range(d$t, m$t, na.rm = TRUE)
  if (!all(is.finite(tr))) tr <- c(0, 1)
  panel_axes(list(xlim = tr, ylim = c(0, 1.15),
                  xlab = "Response time (s, median of the bin)",
                  ylab = "P(upper response)", main = main, las = 1), dots)
  cells <- unique(d$cell)
  for (k in seq_along(cells)) {
    dk <- d[d$cell == cells[k], ]
    graphics::lines(dk$t, dk$accuracy, lty = 3)
    graphics::points(dk$t, dk$accuracy, pch = 15 + k %% 6, cex = 1.1)
    if (!is.null(m)) {
      mk <- m[m$cell == cells[k], ]
      graphics::lines(mk$t, mk$accuracy, lty = k, lwd = 2)
    }
  }
  if (length(cells) > 1L || !is.null(m))
    cell_legend(cells, !is.null(m), 4L)
}

# The legend of the CAF and delta panels: a symbol per cell (data), on its
# cell's line type when a model is drawn.
cell_legend <- function(labels, model, ncol) {
  args <- list(legend = labels, pch = 15 + seq_along(labels) %% 6)
  if (model) args <- c(args, list(lty = seq_along(labels), lwd = 2,
                                  pt.lwd = 1, seg.len = 2.5))
  panel_legend("top", list(c(args, list(ncol = min(length(labels), ncol)))))
}

# One delta-plot panel: data as points joined by dotted lines, the model
# as solid lines, a line type per compared cell, 0 as a grey line.
delta_panel <- function(d, m, main, dots) {
  tr <- range(d$t, m$t, na.rm = TRUE)
  yr <- range(d$delta, m$delta, 0, na.rm = TRUE)
  if (!all(is.finite(tr))) tr <- c(0, 1)
  dy <- max(diff(yr), 0.01)
  panel_axes(list(xlim = tr, ylim = c(yr[1] - 0.05 * dy, yr[2] + 0.25 * dy),
                  xlab = "Mean of the quantiles (s)",
                  ylab = "Difference of the quantiles (s)", main = main,
                  las = 1), dots)
  graphics::abline(h = 0, col = "grey60")
  cells <- unique(d$cell)
  for (k in seq_along(cells)) {
    dk <- d[d$cell == cells[k], ]
    graphics::lines(dk$t, dk$delta, lty = 3)
    graphics::points(dk$t, dk$delta, pch = 15 + k %% 6, cex = 1.1)
    if (!is.null(m)) {
      mk <- m[m$cell == cells[k], ]
      graphics::lines(mk$t, mk$delta, lty = k, lwd = 2)
    }
  }
  cell_legend(paste(cells, "-", d$reference[1L]), !is.null(m), 3L)
}

# The CAF or delta panel of one data set (and its fit); prefix heads the
# title (a participant), or is NULL.
draw_caf_delta <- function(type, rt, x, cells, fit, prefix, dots) {
  title <- if (type == "caf") "Conditional accuracy functions"
           else "Delta plot"
  main <- if (is.null(prefix)) title else paste0(prefix, ", ", title)
  if (type == "caf") {
    d <- caf_data(rt, x, cells)
    m <- if (!is.null(fit)) caf_model(fit)
    caf_panel(d, m, main, dots)
  } else {
    if (nlevels(cells) < 2L)
      stop("type = \"delta\" compares condition cells, and the data have one.",
           call. = FALSE)
    d <- delta_rows(qp_data(rt, x, cells))
    m <- if (!is.null(fit)) delta_rows(qp_model(fit))
    delta_panel(d, m, main, dots)
  }
  out <- rbind(d, m)
  rownames(out) <- NULL
  out
}
