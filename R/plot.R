# Plots of data and fits: the quantile-probability plot (per condition cell
# and response, the response's probability against its time quantiles) and
# the defective distribution functions P(T <= t, response) per cell. Each
# function returns the plotted numbers invisibly, as a data frame.

qp_probs <- c(0.1, 0.3, 0.5, 0.7, 0.9)
qp_cols <- paste0("q", qp_probs)
# Fewer trials of a response in a cell than this give no quantiles.
qp_min_n <- 5L
# Data points of a distribution function: at most this many observed times
# per cell and response, evenly spaced in rank.
cdf_max_points <- 40L
ddm_responses <- c("upper", "lower")

plot_types <- c("qp", "cdf", "caf", "delta")

plot_type <- function(type) {
  if (identical(type, plot_types)) return("qp")
  if (!is.character(type) || length(type) != 1L || is.na(type) ||
      !type %in% plot_types)
    stop("'type' must be \"qp\", \"cdf\", \"caf\" or \"delta\".",
         call. = FALSE)
  type
}

# Per cell and response: its trials, their share of the cell's trials and
# their time quantiles (type 8, as the G^2 bins of fit_ddm).
qp_data <- function(rt, x, cells) {
  rows <- lapply(levels(cells), function(cl) {
    in_cell <- cells == cl
    do.call(rbind, lapply(ddm_responses, function(r) {
      t <- rt[in_cell & x == (r == "upper")]
      q <- if (length(t) >= qp_min_n)
        stats::quantile(t, qp_probs, names = FALSE, type = 8)
      else rep(NA_real_, length(qp_probs))
      data.frame(cell = cl, response = r, source = "data", n = length(t),
                 p = length(t) / sum(in_cell),
                 t(stats::setNames(q, qp_cols)), check.names = FALSE)
    }))
  })
  do.call(rbind, rows)
}

qp_model <- function(fit) {
  if (length(fit$covariates)) return(qp_mixture(fit))
  pr <- predict(fit, probs = qp_probs)
  data.frame(cell = pr$cell, response = pr$response, source = "model",
             n = NA_integer_, p = pr$p, pr[qp_cols], check.names = FALSE)
}

# The empirical defective distribution function of each cell and response
# at up to cdf_max_points of its observed times: the share of the cell's
# trials with that response and a time at or below t.
cdf_data <- function(rt, x, cells) {
  rows <- lapply(levels(cells), function(cl) {
    in_cell <- cells == cl
    do.call(rbind, lapply(ddm_responses, function(r) {
      t <- sort(rt[in_cell & x == (r == "upper")])
      if (!length(t)) return(NULL)
      k <- unique(round(seq(1, length(t),
                            length.out = min(length(t), cdf_max_points))))
      at <- t[k]
      # Ties: the count of times at or below, not the rank.
      P <- findInterval(at, t) / sum(in_cell)
      data.frame(cell = cl, response = r, source = "data", t = at, P = P)
    }))
  })
  do.call(rbind, rows)
}

# The model's P(T <= t, response) of each cell on a grid of times, from the
# parameters of the cell's first trial, or for a fit on covariates the
# mean over the cell's trials (cell_trials).
cdf_model <- function(fit, xlim) {
  t <- seq(xlim[1], xlim[2], length.out = 201L)
  rows <- lapply(levels(fit$cells), function(cl) {
    i <- cell_trials(fit, cl)
    do.call(rbind, lapply(ddm_responses, function(r)
      data.frame(cell = cl, response = r, source = "model", t = t,
                 P = mixture_cdf(fit, i, t, r))))
  })
  do.call(rbind, rows)
}

# The trials that stand for cell cl of fit: its first (every trial of a
# cell has its parameters) or, with covariates, up to 50 trials spread
# evenly over the cell's trials in the order of their parameters.
cell_trials <- function(fit, cl) {
  i <- which(fit$cells == cl)
  if (!length(fit$covariates)) return(i[1])
  tp <- lapply(fit$trial, function(x) rep_len(x, length(fit$cells))[i])
  i <- i[do.call(order, unname(tp))]
  if (length(i) > 50L) i[round(seq(1, length(i), length.out = 50L))] else i
}

# The mean of P(T <= t, response r) over the parameters of trials i of
# fit (of a time-varying model's fit: from pmodel, model_mixture_cdf).
mixture_cdf <- function(fit, i, t, r) {
  if (inherits(fit, "ddm_model_fit")) return(model_mixture_cdf(fit, i, t, r))
  n <- length(fit$cells)
  tp <- lapply(fit$trial, function(x) rep(rep_len(x, n)[i], length(t)))
  P <- pddm(rep(t, each = length(i)), r, tp$a, tp$v, tp$z, tp$Ter, tp$eta,
            tp$sz, tp$st, fit$s)
  colMeans(matrix(P, length(i)))
}

# The model's points of the quantile-probability plot for a fit on
# covariates: per cell and response, the mean P(response) over the cell's
# trials (cell_trials) and the quantiles of their mixture, solved for
# from mixture_cdf.
qp_mixture <- function(fit) {
  rows <- lapply(levels(fit$cells), function(cl) {
    i <- cell_trials(fit, cl)
    do.call(rbind, lapply(ddm_responses, function(r) {
      P <- mixture_cdf(fit, i, Inf, r)
      lo <- fit_low_time(fit, i)
      q <- vapply(qp_probs, function(u)
        mixture_time(function(t) mixture_cdf(fit, i, t, r) - u * P, lo,
                     -u * P), 0)
      data.frame(cell = cl, response = r, source = "model", n = NA_integer_,
                 p = P, t(stats::setNames(q, qp_cols)), check.names = FALSE)
    }))
  })
  do.call(rbind, rows)
}

# Times shown in the distribution-function plots: from the earliest time
# (and the earliest non-decision time of the model) to the 0.99 quantile of
# all times, so that a few very slow trials do not squeeze the picture.
cdf_xlim <- function(rt, fit = NULL) {
  lo <- min(rt)
  if (!is.null(fit)) {
    lo <- min(lo, fit_low_time(fit, seq_along(fit$cells)))
  }
  hi <- stats::quantile(rt, 0.99, names = FALSE, type = 8)
  c(max(0, lo - 0.02 * (hi - lo)), hi)
}

# The label of a cell, "column = level", or NULL without conditions.
cell_label <- function(cl, cols) {
  if (!length(cols) || identical(cl, "all")) return(NULL)
  paste(paste(cols, collapse = "."), "=", cl)
}

# Empty axes from the defaults and the user's graphical arguments.
panel_axes <- function(defaults, dots) {
  args <- utils::modifyList(defaults, dots)
  do.call(graphics::plot.default, c(list(x = NA, y = NA, type = "n"), args))
}

# A legend without a box, columns of one width with room between them:
# the first of the alternatives (lists of legend arguments) that fits the
# panel's width at 0.75 of the text size or more, else the last one shrunk
# to fit (down to 0.6 of the size).
panel_legend <- function(pos, alternatives, cex = 0.85) {
  usr <- graphics::par("usr")
  avail <- 0.96 * (usr[2] - usr[1])
  draw <- function(args, cex, plot) {
    tw <- 1.2 * max(graphics::strwidth(args$legend, cex = cex))
    do.call(graphics::legend, c(list(pos), args,
                                list(cex = cex, bty = "n", text.width = tw,
                                     inset = 0.01, plot = plot)))
  }
  for (k in seq_along(alternatives)) {
    args <- alternatives[[k]]
    w <- draw(args, cex, FALSE)$rect$w
    shrink <- min(1, avail / w)
    if (shrink >= 0.75 || k == length(alternatives)) {
      draw(args, cex * max(shrink, 0.6), TRUE)
      return(invisible())
    }
  }
}

# One quantile-probability panel: data as points (filled for the upper,
# open for the lower response), the model as crosses joined across cells in
# order of probability, one line per quantile; the quantile levels in the
# right margin and each cell's name below its column of points.
qp_panel <- function(d, m, main, labels, dots) {
  yr <- range(unlist(d[qp_cols]), unlist(m[qp_cols]), na.rm = TRUE)
  if (!all(is.finite(yr))) yr <- c(0, 1)
  dy <- max(diff(yr), 0.05)
  panel_axes(list(xlim = c(0, 1), ylim = c(yr[1] - 0.12 * dy,
                                           yr[2] + 0.22 * dy),
                  xlab = "Response probability",
                  ylab = "Response time quantile (s)", main = main,
                  las = 1), dots)
  model <- !is.null(m)
  ref <- if (model) m else d
  o <- order(ref$p)
  for (q in qp_cols) {
    graphics::lines(ref$p[o], ref[[q]][o], lty = if (model) 1 else 3)
    if (model) graphics::points(ref$p, ref[[q]], pch = 4, cex = 0.8)
  }
  up <- d$response == "upper"
  for (q in qp_cols)
    graphics::points(d$p, d[[q]], pch = ifelse(up, 16, 1), cex = 1.1)
  # Quantile levels beside the line ends at the highest probability.
  last <- o[length(o)]
  at <- unlist(ref[last, qp_cols])
  ok <- is.finite(at)
  # Labels closer than a line apart are left out, from the bottom up.
  gap <- 1.1 * graphics::strheight("0", units = "user", cex = 0.8)
  keep <- logical(length(at))
  prev <- -Inf
  for (i in order(at)) if (ok[i] && at[i] - prev >= gap) {
    keep[i] <- TRUE
    prev <- at[i]
  }
  if (any(keep))
    graphics::mtext(format(qp_probs[keep]), side = 4, at = at[keep],
                    las = 1, line = 0.3, cex = 0.8)
  if (labels) {
    low <- pmin(d$q0.1, if (model) m$q0.1 else Inf, na.rm = TRUE)
    ok <- is.finite(low)
    graphics::text(d$p[ok], low[ok], d$cell[ok], pos = 1, cex = 0.75)
  }
  if (model)
    panel_legend("top", list(
      list(legend = c("data, upper", "data, lower", "model"),
           pch = c(16, 1, 4), lty = c(NA, NA, 1), ncol = 3, seg.len = 1.5),
      list(legend = c("upper", "lower", "model"), pch = c(16, 1, 4),
           lty = c(NA, NA, 1), ncol = 3, seg.len = 1.5)))
  else
    panel_legend("top", list(list(legend = c("upper", "lower"),
                                  pch = c(16, 1), ncol = 2)))
}

# One distribution-function panel: data as points (filled for the upper,
# open for the lower response), the model as lines (solid upper, dashed
# lower).
cdf_panel <- function(d, m, main, xlim, ylim, dots) {
  panel_axes(list(xlim = xlim, ylim = ylim, xlab = "Response time t (s)",
                  ylab = "P(T <= t, response)", main = main, las = 1), dots)
  lty <- c(upper = 1, lower = 2)
  pch <- c(upper = 16, lower = 1)
  if (!is.null(m))
    for (r in ddm_responses) {
      i <- m$response == r
      graphics::lines(m$t[i], m$P[i], lty = lty[[r]], lwd = 2)
    }
  for (r in ddm_responses) {
    i <- d$response == r
    graphics::points(d$t[i], d$P[i], pch = pch[[r]], cex = 0.8)
  }
  if (is.null(m))
    panel_legend("topleft", list(list(legend = c("upper", "lower"),
                                      pch = pch)))
  else
    # In a narrow panel: one entry per response, its points on its line.
    panel_legend("topleft", list(
      list(legend = c("data, upper", "data, lower", "model, upper",
                      "model, lower"),
           pch = c(pch, NA, NA), lty = c(NA, NA, lty), lwd = 2, pt.lwd = 1,
           seg.len = 2.5, ncol = 2),
      list(legend = c("upper (data, model)", "lower (data, model)"),
           pch = pch, lty = lty, lwd = 2, pt.lwd = 1, seg.len = 2.5)))
}

# Panels of one data set (and its fit): qp, caf and delta in one panel,
# cdf in one panel per cell. prefix heads the titles (a participant), or
# is NULL.
draw_one <- function(type, rt, x, cells, cols, fit, prefix, dots) {
  if (type %in% c("caf", "delta"))
    return(draw_caf_delta(type, rt, x, cells, fit, prefix, dots))
  lab <- function(main) {
    if (is.null(prefix)) main
    else if (is.null(main)) prefix else paste0(prefix, ", ", main)
  }
  if (type == "qp") {
    d <- qp_data(rt, x, cells)
    m <- if (!is.null(fit)) qp_model(fit)
    main <- lab(NULL)
    qp_panel(d, m, if (is.null(main)) "Quantile-probability plot" else main,
             labels = nlevels(cells) > 1L, dots = dots)
    out <- rbind(d, m)
  } else {
    xlim <- cdf_xlim(rt, fit)
    d <- cdf_data(rt, x, cells)
    m <- if (!is.null(fit)) cdf_model(fit, xlim)
    # Headroom for the legend at the top left.
    ylim <- c(0, min(1.25 * max(d$P, m$P), 1.15))
    for (cl in levels(cells)) {
      main <- lab(cell_label(cl, cols))
      cdf_panel(d[d$cell == cl, ], if (!is.null(m)) m[m$cell == cl, ],
                if (is.null(main)) "Distribution functions" else main,
                xlim, ylim, dots)
    }
    out <- rbind(d, m)
  }
  rownames(out) <- NULL
  out
}

fit_columns <- function(fit) unique(c(unlist(fit$depends), fit$congruency))

# Sets par for the panels (a grid when there are several, margins with room
# for the quantile levels) and returns the old settings.
panel_par <- function(type, rows, cols) {
  mar <- if (type == "qp") c(4.5, 4.5, 3, 2.5) else c(4.5, 4.5, 3, 1)
  if (rows * cols > 1L) graphics::par(mfrow = c(rows, cols), mar = mar)
  else graphics::par(mar = mar)
}

# Rows and columns of a grid of n panels, wider than tall.
grid_of <- function(n) {
  nc <- ceiling(sqrt(n))
  c(ceiling(n / nc), nc)
}

plot.ddm_fit <- function(x, type = c("qp", "cdf", "caf", "delta"),
                         ...) {
  type <- plot_type(type)
  k <- if (type == "cdf") nlevels(x$cells) else 1L
  g <- grid_of(k)
  op <- panel_par(type, g[1], g[2])
  on.exit(graphics::par(op))
  o <- fit_seen(x)
  out <- draw_one(type, o$rt, o$x, o$cells, fit_columns(x), x, NULL,
                  list(...))
  invisible(out)
}

# The times, responses and cells of the trials of fit f that have a time
# (those censored by a deadline are left out).
fit_seen <- function(f) {
  if (is.null(f$censored) || !any(f$censored))
    return(list(rt = f$rt, x = f$x, cells = f$cells))
  i <- !f$censored
  list(rt = f$rt[i], x = f$x[i], cells = f$cells[i])
}

plot.ddm_fits <- function(x, type = c("qp", "cdf", "caf", "delta"),
                          group = NULL, ...) {
  type <- plot_type(type)
  # Groups whose fit failed have no fit to draw.
  groups <- names(x$fits)[vapply(x$fits, inherits, TRUE, "ddm_fit")]
  if (!is.null(group)) {
    if (length(group) != 1L || is.na(group) ||
        !as.character(group) %in% groups)
      stop(sprintf("'group' must be one of the groups of 'x' (%s): %s.",
                   x$by, paste(utils::head(groups, 10), collapse = ", ")),
           call. = FALSE)
    groups <- as.character(group)
  }
  # For "cdf", a row per group with as many panels as the most cells.
  k <- if (type == "cdf")
    max(vapply(x$fits[groups], function(f) nlevels(f$cells), 1L)) else 1L
  g <- if (k == 1L) grid_of(length(groups)) else c(length(groups), k)
  op <- panel_par(type, g[1], g[2])
  on.exit(graphics::par(op))
  dots <- list(...)
  out <- do.call(rbind, lapply(groups, function(gr) {
    f <- x$fits[[gr]]
    fo <- fit_seen(f)
    o <- draw_one(type, fo$rt, fo$x, fo$cells, fit_columns(f), f,
                  paste(x$by, gr), dots)
    cbind(stats::setNames(data.frame(gr), x$by), o)
  }))
  rownames(out) <- NULL
  invisible(out)
}

plot_ddm_data <- function(data, conditions = NULL,
                          type = c("qp", "cdf", "caf", "delta"),
                          rt = "rt", response = "response", upper = NULL,
                          ...) {
  if (!is.data.frame(data))
    stop("'data' must be a data frame.", call. = FALSE)
  type <- plot_type(type)
  for (a in c("rt", "response")) {
    col <- get(a)
    if (!is.character(col) || length(col) != 1L || is.na(col))
      stop(sprintf("'%s' must be the name of a column of 'data'.", a),
           call. = FALSE)
    if (!col %in% names(data))
      stop(sprintf("'%s': 'data' has no column '%s'.", a, col), call. = FALSE)
  }
  if (!is.null(conditions)) {
    if (!is.character(conditions) || !length(conditions) || anyNA(conditions))
      stop("'conditions' must be NULL or names of columns of 'data'.",
           call. = FALSE)
    miss <- setdiff(conditions, names(data))
    if (length(miss))
      stop(sprintf("'conditions' names a column '%s' that 'data' does not have.",
                   miss[1]), call. = FALSE)
  }
  if (!nrow(data)) stop("'data' has no rows.", call. = FALSE)
  t <- data[[rt]]
  if (!is.numeric(t) || any(is.na(t) | !is.finite(t) | t <= 0))
    stop(sprintf("'rt': column '%s' must hold positive finite times.", rt),
         call. = FALSE)
  x <- response_code(data[[response]], upper)
  if (anyNA(x))
    stop(sprintf("'response': column '%s' has NA at rows %s.", response,
                 paste(utils::head(which(is.na(x)), 5), collapse = ", ")),
         call. = FALSE)
  if (length(conditions) && any(vapply(data[conditions], anyNA, TRUE)))
    stop("'conditions': the condition columns must not hold NA.",
         call. = FALSE)
  cells <- condition_cells(data, conditions)
  k <- if (type == "cdf") nlevels(cells) else 1L
  g <- grid_of(k)
  op <- panel_par(type, g[1], g[2])
  on.exit(graphics::par(op))
  out <- draw_one(type, t, x, cells, conditions, NULL, NULL, list(...))
  invisible(out)
}
