# Predictions of Bayesian fits (class ddm_bayes): the parameters of each
# trial at each posterior draw, data simulated from the posterior, the
# predicted response probabilities and time quantiles with their
# posterior intervals, the pointwise log-likelihood, and the
# quantile-probability plot with posterior predictive intervals.
#
# Every method takes the parameters from bayes_trial_draws alone, and
# treats each trial as a mixture: with probability contaminant a
# contaminant trial, its time uniform on the range of the observed times
# and either response equally likely (density 0.5 / diff(range_t) per
# response), else a trial of the diffusion model.

# The number of posterior draws of fit object (all chains, warmup left
# out).
bayes_ndraws <- function(object) brms::ndraws(object$brmsfit)

# The indices of the posterior draws to use, out of N: draw_ids as given
# (checked), else ndraws of them at random (R's generator, without
# replacement), else all.
bayes_draw_ids <- function(N, ndraws = NULL, draw_ids = NULL) {
  if (!is.null(draw_ids)) {
    if (!is.numeric(draw_ids) || !length(draw_ids) || anyNA(draw_ids) ||
        any(draw_ids != floor(draw_ids) | draw_ids < 1 | draw_ids > N))
      stop(sprintf("'draw_ids' must be whole numbers from 1 to %d, the number of posterior draws.",
                   N), call. = FALSE)
    return(as.integer(draw_ids))
  }
  if (is.null(ndraws)) return(seq_len(N))
  ndraws <- bayes_whole(ndraws, "ndraws", 1)
  if (ndraws > N)
    stop(sprintf("'ndraws' must be at most %d, the number of posterior draws.",
                 N), call. = FALSE)
  sample.int(N, ndraws)
}

# n draws out of N spread evenly over them (and so over the chains), the
# first and the last among them.
bayes_spaced_ids <- function(N, n)
  as.integer(round(seq(1, N, length.out = n)))

# The columns of the data that the parameters' formulas use: the
# condition columns of a column-name entry, the variables of a formula.
bayes_model_columns <- function(object)
  unique(unlist(lapply(object$depends, function(f) {
    cols <- attr(f, "ddm_cols")
    if (!is.null(cols)) cols else formula_columns(f)
  })))

# newdata with the columns that brms's formula of the fit needs besides
# the user's: the cells of the column-name entries (ddm_cell_*, with the
# fit's levels), the offsets of the held parameters (ddm_off_*) and
# placeholders of the response and its addition term (the times' column
# where newdata has none, ddm_resp), which the linear predictors do not
# read.
bayes_newdata <- function(object, newdata) {
  if (!is.data.frame(newdata))
    stop("'newdata' must be a data frame.", call. = FALSE)
  if (!nrow(newdata)) stop("'newdata' has no rows.", call. = FALSE)
  cols <- bayes_model_columns(object)
  miss <- setdiff(cols, names(newdata))
  if (length(miss))
    stop(sprintf("'newdata' has no column%s %s.",
                 if (length(miss) > 1L) "s" else "",
                 paste0("'", miss, "'", collapse = ", ")), call. = FALSE)
  for (cc in cols)
    if (anyNA(newdata[[cc]]))
      stop(sprintf("'newdata' has NA in column '%s'.", cc), call. = FALSE)
  # A level of a grouping variable the fit has not seen has no effects
  # to predict with.
  for (g in object$groups) {
    bad <- which(!as.character(newdata[[g]]) %in%
                   as.character(object$data[[g]]))
    if (length(bad))
      stop(sprintf("'newdata' has levels of '%s' that the fit's data lacks (rows %s).",
                   g, row_list(bad)), call. = FALSE)
  }
  nd <- newdata
  for (f in object$depends) {
    col <- attr(f, "ddm_cell")
    if (is.null(col)) next
    cs <- attr(f, "ddm_cols")
    levs <- levels(object$brmsfit$data[[col]])
    cl <- as.character(condition_cells(newdata, cs))
    bad <- which(!cl %in% levs)
    if (length(bad))
      stop(sprintf("'newdata' has levels of %s that the fit's data lacks (rows %s).",
                   paste0("'", cs, "'", collapse = ", "), row_list(bad)),
           call. = FALSE)
    nd[[col]] <- factor(cl, levels = levs)
  }
  for (p in names(object$held))
    nd[[paste0("ddm_off_", bayes_dpars[[p]])]] <-
      if (is.na(object$held[[p]])) 0 else object$held[[p]]
  y <- all.vars(object$formula$formula[[2L]])[1L]
  if (is.null(nd[[y]])) nd[[y]] <- 1
  nd$ddm_resp <- 1L
  nd
}

# The parameters of every trial (or row of newdata) at posterior draws
# of fit object: a list of matrices draws x rows named a, v, z, Ter, eta,
# sz, st and contaminant (the contaminant share), with attribute draw_ids,
# the indices of the draws (rows in that order; draw_ids may repeat a
# draw), as brms's draw_ids. The draws are draw_ids, else ndraws at random,
# else all.
bayes_trial_draws <- function(object, newdata = NULL, ndraws = NULL,
                              draw_ids = NULL) {
  ids <- bayes_draw_ids(bayes_ndraws(object), ndraws, draw_ids)
  nd <- if (!is.null(newdata)) bayes_newdata(object, newdata)
  # brms returns each draw once, in increasing order.
  u <- sort(unique(ids))
  at <- match(ids, u)
  x <- lapply(stats::setNames(bayes_dpars, bayes_dpars), function(d) {
    L <- brms::posterior_linpred(object$brmsfit, dpar = d, newdata = nd,
                                 draw_ids = u)
    matrix(L, length(u))[at, , drop = FALSE]
  })
  out <- bayes_natural(x, object$s, object$zero, object$cb)
  attr(out, "draw_ids") <- ids
  out
}

# The matrices of bayes_trial_draws as vectors (column-major: draws vary
# fastest), each repeated k times.
bayes_par_vectors <- function(P, k = 1L)
  lapply(unclass(P), function(u) rep(as.vector(u), k))

# P(T <= t, response r) of the mixture with the contaminants, at
# parameters p (a list of vectors as bayes_par_vectors gives, t of their
# length): (1 - share) pddm(t) + share 0.5 clamp((t - lo) / (hi - lo)),
# range_t = c(lo, hi).
bayes_mix_cdf <- function(t, r, p, range_t, s) {
  F <- pddm(t, r, p$a, p$v, p$z, p$Ter, p$eta, p$sz, p$st, s)
  w <- p$contaminant
  if (!any(w > 0)) return(F)
  u <- pmin(pmax((t - range_t[1L]) / diff(range_t), 0), 1)
  (1 - w) * F + w * 0.5 * u
}

# The times t where the mixture's P(T <= t, response r) is target (a
# vector of p's length, below the mixture's P(response)): qddm where the
# share is 0, else by bisection on bayes_mix_cdf, to 1e-10 s.
bayes_mix_quantile <- function(target, r, p, range_t, s) {
  q <- numeric(length(target))
  w <- p$contaminant
  plain <- w == 0
  if (any(plain))
    q[plain] <- qddm(target[plain], r, p$a[plain], p$v[plain], p$z[plain],
                     p$Ter[plain], p$eta[plain], p$sz[plain], p$st[plain],
                     s)
  mix <- which(!plain)
  if (!length(mix)) return(q)
  pm <- lapply(p, `[`, mix)
  g <- target[mix]
  F <- function(t) bayes_mix_cdf(t, r, pm, range_t, s)
  lo <- numeric(length(mix))
  hi <- pmax(range_t[2L], pm$Ter + pm$st / 2) + 1
  # Doubling until the bracket holds the target (the mixture's P(T <=
  # t, r) rises to its P(r) above it).
  for (k in seq_len(60L)) {
    short <- F(hi) < g
    if (!any(short)) break
    lo[short] <- hi[short]
    hi[short] <- 2 * hi[short]
  }
  for (k in seq_len(200L)) {
    mid <- (lo + hi) / 2
    below <- F(mid) < g
    lo[below] <- mid[below]
    hi[!below] <- mid[!below]
    if (max(hi - lo) < 1e-10) break
  }
  q[mix] <- (lo + hi) / 2
  q
}

# The log density of the mixture at times t and responses r (2 upper, 1
# lower), parameters p as for bayes_mix_cdf: log((1 - share) dddm + share
# c0), c0 = 0.5 / diff(range_t) within range_t and 0 outside it; dddm's
# log density itself where the share is 0.
bayes_mix_logdens <- function(t, r, p, range_t, s) {
  ld <- dddm(t, r, p$a, p$v, p$z, p$Ter, p$eta, p$sz, p$st, s, log = TRUE)
  k <- which(p$contaminant > 0)
  if (!length(k)) return(ld)
  w <- p$contaminant[k]
  inside <- t[k] >= range_t[1L] & t[k] <= range_t[2L]
  lc <- ifelse(inside, log(w) + log(0.5 / diff(range_t)), -Inf)
  la <- log1p(-w) + ld[k]
  m <- pmax(la, lc)
  ld[k] <- ifelse(m == -Inf, -Inf, m + log(exp(la - m) + exp(lc - m)))
  ld
}

# Times and responses (TRUE for the upper) of every row of P, draws of
# bayes_trial_draws, at its draw k: rddm at the row's parameters; then,
# only where some share is above 0, a uniform per row decides whether it
# is a contaminant, whose time is uniform on range_t and whose response
# is the upper with probability 0.5.
bayes_sim_trials <- function(object, P, k) {
  p <- lapply(unclass(P), function(u) u[k, ])
  n <- length(p$a)
  d <- rddm(n, p$a, p$v, p$z, p$Ter, p$eta, p$sz, p$st, object$s)
  bayes_contaminate(d$rt, d$response == "upper", p$contaminant,
                    object$range_t)
}

# Times rt and responses x (TRUE for the upper) with each replaced, with
# probability w (its share), by a contaminant: a time uniform on range_t,
# the upper response with probability 0.5. Draws nothing where no share
# is above 0.
bayes_contaminate <- function(rt, x, w, range_t) {
  if (any(w > 0)) {
    hit <- stats::runif(length(rt)) < w
    rt[hit] <- stats::runif(sum(hit), range_t[1L], range_t[2L])
    x[hit] <- stats::runif(sum(hit)) < 0.5
  }
  list(rt = rt, x = x)
}

# Posterior predictive data sets: each from a posterior draw chosen at
# random (without replacement while nsim is at most the number of draws),
# every trial at that draw's parameters of the trial. The fit's data with
# the times and responses replaced (in the user's coding), the columns sim
# and draw added; attribute seed as stats::simulate's methods give it.
simulate.ddm_bayes <- function(object, nsim = 1, seed = NULL, ...) {
  nsim <- bayes_whole(nsim, "nsim", 1)
  rs <- simulation_seed(seed)
  if (!is.null(rs$old))
    on.exit(assign(".Random.seed", rs$old, envir = globalenv()))
  N <- bayes_ndraws(object)
  ids <- sample.int(N, nsim, replace = nsim > N)
  P <- bayes_trial_draws(object, draw_ids = ids)
  cols <- object$columns
  resp <- object$data[[cols[["response"]]]]
  out <- lapply(seq_len(nsim), function(k) {
    s <- bayes_sim_trials(object, P, k)
    nd <- object$data
    nd[[cols[["rt"]]]] <- s$rt
    nd[[cols[["response"]]]] <- response_labels(s$x, resp, object$upper)
    nd$sim <- k
    nd$draw <- ids[k]
    nd
  })
  out <- do.call(rbind, out)
  rownames(out) <- NULL
  attr(out, "seed") <- rs$rng
  out
}

# The variables of the fit's formulas: conditions (columns of
# column-name entries, and variables of formulas that are no numbers),
# covariates (numeric variables of formulas) and groups (the grouping
# variables of group terms), in the order of the parameters.
bayes_variables <- function(object) {
  data <- object$data
  cond <- cov <- grp <- character(0)
  dep <- object$depends[intersect(names(bayes_dpars), names(object$depends))]
  for (f in dep) {
    cols <- attr(f, "ddm_cols")
    if (!is.null(cols)) {
      cond <- c(cond, cols)
      next
    }
    g <- formula_groups(f)
    grp <- c(grp, g)
    for (v in intersect(setdiff(formula_columns(f), g), names(data)))
      if (is.numeric(data[[v]])) cov <- c(cov, v) else cond <- c(cond, v)
  }
  list(conditions = unique(cond), covariates = unique(cov),
       groups = unique(grp))
}

# Draws that predict takes by default at most: the Monte Carlo error of a
# posterior mean is then below a twentieth of the posterior sd.
bayes_predict_cap <- 500L

# The posterior mean and central level interval over the draws of P
# (bayes_trial_draws at m rows) of P(response) and of the probs-quantiles
# of each response's times (of the defective distribution, mixture
# included): a data frame of 2 m rows, the upper and the lower response
# of each row in turn.
bayes_predict_table <- function(object, P, probs, level) {
  D <- nrow(P$a)
  m <- ncol(P$a)
  k <- length(probs)
  a <- (1 - level) / 2
  nm <- c("p", paste0("q", probs))
  pv <- bayes_par_vectors(P)
  pk <- bayes_par_vectors(P, k)
  parts <- lapply(ddm_responses, function(r) {
    Pr <- bayes_mix_cdf(rep(Inf, D * m), r, pv, object$range_t, object$s)
    q <- bayes_mix_quantile(rep(probs, each = D * m) * rep(Pr, k), r, pk,
                            object$range_t, object$s)
    # Columns: P(r) of rows 1..m, then each quantile of rows 1..m.
    M <- matrix(c(Pr, q), D)
    Q <- apply(M, 2L, stats::quantile, c(a, 1 - a), names = FALSE)
    shape <- function(u) stats::setNames(
      as.data.frame(matrix(u, m, k + 1L)), nm)
    lwr <- shape(Q[1L, ])
    upr <- shape(Q[2L, ])
    names(lwr) <- paste0(nm, ".lwr")
    names(upr) <- paste0(nm, ".upr")
    bounds <- c(rbind(names(lwr), names(upr)))
    cbind(data.frame(response = rep(r, m)), shape(colMeans(M)),
          lwr, upr)[, c("response", nm, bounds), drop = FALSE]
  })
  out <- rbind(parts[[1L]], parts[[2L]])[order(rep(seq_len(m), 2L)), ,
                                          drop = FALSE]
  rownames(out) <- NULL
  out
}

# Predicted P(response) and time quantiles with their posterior means and
# intervals: per cell (the combinations of the grouping variables and the
# conditions), or, with newdata or continuous covariates, per row of
# newdata (the fit's data), its columns beside.
predict.ddm_bayes <- function(object, newdata = NULL,
                              probs = c(0.1, 0.3, 0.5, 0.7, 0.9),
                              level = 0.95, ndraws = NULL, ...) {
  if (!is.numeric(probs) || !length(probs) || anyNA(probs) ||
      any(probs <= 0 | probs >= 1))
    stop("'probs' must be probabilities in (0, 1).", call. = FALSE)
  check_number(level, "level", 0, 1, lower_open = TRUE, upper_open = TRUE)
  N <- bayes_ndraws(object)
  if (is.null(ndraws)) ndraws <- min(N, bayes_predict_cap)
  ndraws <- bayes_whole(ndraws, "ndraws", 1)
  if (ndraws > N)
    stop(sprintf("'ndraws' must be at most %d, the number of posterior draws.",
                 N), call. = FALSE)
  vars <- bayes_variables(object)
  if (is.null(newdata) && length(vars$covariates)) newdata <- object$data
  if (is.null(newdata)) {
    cv <- c(vars$groups, vars$conditions)
    cells <- condition_cells(object$data, cv)
    rows <- object$data[match(levels(cells), cells), , drop = FALSE]
    beside <- cbind(data.frame(cell = levels(cells)),
                    rows[setdiff(cv, "cell")])
  } else {
    if (!is.data.frame(newdata))
      stop("'newdata' must be a data frame.", call. = FALSE)
    rows <- beside <- newdata
  }
  P <- bayes_trial_draws(object, newdata = rows,
                         draw_ids = bayes_spaced_ids(N, ndraws))
  out <- bayes_predict_table(object, P, probs, level)
  beside <- beside[setdiff(names(beside), names(out))]
  out <- cbind(beside[rep(seq_len(nrow(rows)), each = 2L), , drop = FALSE],
               out)
  rownames(out) <- NULL
  out
}

fitted.ddm_bayes <- function(object, ...)
  predict.ddm_bayes(object, newdata = NULL, ...)

# The pointwise log-likelihood, draws x trials, of the mixture of every
# trial at every posterior draw, with attributes chain_id (each draw's
# chain, for loo::relative_eff), draw_ids and nobs.
logLik.ddm_bayes <- function(object, ...) {
  P <- bayes_trial_draws(object)
  D <- nrow(P$a)
  n <- ncol(P$a)
  ll <- bayes_mix_logdens(rep(object$rt, each = D),
                          rep(as.double(object$x) + 1, each = D),
                          bayes_par_vectors(P), object$range_t, object$s)
  ids <- attr(P, "draw_ids")
  per <- bayes_ndraws(object) / object$chains
  structure(matrix(ll, D, n), chain_id = as.integer((ids - 1) %/% per) + 1L,
            draw_ids = ids, nobs = n)
}

# The cells of a Bayesian fit's plot: the combinations of its conditions
# (bayes_variables), per trial.
bayes_cells <- function(object)
  condition_cells(object$data, bayes_variables(object)$conditions)

# The grouping variable whose levels plot's group names: the first of the
# formulas' group terms.
bayes_group_var <- function(object) {
  g <- bayes_variables(object)$groups
  if (!length(g))
    stop("'group' needs a fit with group terms; this one has none.",
         call. = FALSE)
  g[1L]
}

# One quantile-probability panel of trials with times rt, responses x
# (TRUE upper) and cells, and of sims, data sets of those trials
# simulated from the posterior (lists of rt and x): the data's points,
# and crosses and lines at the medians of the same statistics over sims,
# segments over their central level intervals. Returns the numbers
# (source "data", "model", "model, lower", "model, upper").
bayes_qp_panel <- function(rt, x, cells, sims, level, main, dots) {
  d <- qp_data(rt, x, cells)
  st <- lapply(sims, function(s) qp_data(s$rt, s$x, cells))
  a <- (1 - level) / 2
  m <- lo <- hi <- d
  m$n <- lo$n <- hi$n <- NA_integer_
  m$source <- "model"
  lo$source <- "model, lower"
  hi$source <- "model, upper"
  # Per statistic: its median and interval over the simulated data sets.
  for (col in c("p", qp_cols)) {
    M <- matrix(vapply(st, function(s) s[[col]], numeric(nrow(d))),
                nrow(d))
    Q <- apply(M, 1L, function(u)
      if (all(is.na(u))) rep(NA_real_, 3L)
      else stats::quantile(u, c(0.5, a, 1 - a), na.rm = TRUE, names = FALSE))
    m[[col]] <- Q[1L, ]
    lo[[col]] <- Q[2L, ]
    hi[[col]] <- Q[3L, ]
  }
  qp_panel(d, m, main, labels = nlevels(cells) > 1L, dots = dots)
  for (q in qp_cols) {
    graphics::segments(m$p, lo[[q]], m$p, hi[[q]], col = "grey40")
    graphics::segments(lo$p, m[[q]], hi$p, m[[q]], col = "grey40")
  }
  rbind(d, m, lo, hi)
}

# The quantile-probability plot of the data with the model's posterior
# predictive medians and intervals, from ndraws draws at random (a data
# set of the trials from each): all trials pooled, or with group a panel
# per level of the fit's grouping variable named, in a grid.
plot.ddm_bayes <- function(x, group = NULL, ndraws = 100L, level = 0.95,
                           ...) {
  ndraws <- bayes_whole(ndraws, "ndraws", 1)
  check_number(level, "level", 0, 1, lower_open = TRUE, upper_open = TRUE)
  gv <- NULL
  sets <- list(seq_along(x$rt))
  if (!is.null(group)) {
    gv <- bayes_group_var(x)
    g <- x$data[[gv]]
    levs <- if (is.factor(g)) levels(droplevels(g)) else
      as.character(sort(unique(g)))
    g <- as.character(g)
    if (!is.atomic(group) || !length(group) || anyNA(group) ||
        !all(as.character(group) %in% levs))
      stop(sprintf("'group' must be levels of '%s', the fit's grouping variable: %s%s.",
                   gv, paste(utils::head(levs, 10), collapse = ", "),
                   if (length(levs) > 10L) ", ..." else ""), call. = FALSE)
    group <- unique(as.character(group))
    sets <- lapply(group, function(l) which(g == l))
  }
  cells <- bayes_cells(x)
  P <- bayes_trial_draws(x, ndraws = min(ndraws, bayes_ndraws(x)))
  sims <- lapply(seq_len(nrow(P$a)), function(k) bayes_sim_trials(x, P, k))
  grid <- grid_of(length(sets))
  op <- panel_par("qp", grid[1L], grid[2L])
  on.exit(graphics::par(op))
  dots <- list(...)
  out <- lapply(seq_along(sets), function(j) {
    i <- sets[[j]]
    o <- bayes_qp_panel(x$rt[i], x$x[i], droplevels(cells[i]),
                        lapply(sims, function(s)
                          list(rt = s$rt[i], x = s$x[i])),
                        level, if (is.null(gv)) "Quantile-probability plot"
                               else paste(gv, group[j]), dots)
    if (!is.null(gv)) o <- cbind(stats::setNames(data.frame(group[j]), gv), o)
    o
  })
  out <- do.call(rbind, out)
  rownames(out) <- NULL
  invisible(out)
}
