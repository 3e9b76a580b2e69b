# Methods of Bayesian fits (class ddm_bayes, from fit_ddm(method =
# "bayes")): the population-level coefficients in velkor's parameters,
# their posterior summaries and the convergence diagnostics of every
# sampled quantity, and the participants' estimates (predictions and the
# plot: fit-bayes-predict.R).
#
# What a coefficient is depends on its parameter's formula (the maps of
# R/fit-bayes-family.R):
# - ~ 1 (group terms aside): the parameter itself, named as the parameter
#   (a, v, ...), computed per draw at the population-level intercepts of
#   every parameter. z, sz and Ter need the parameters their maps take
#   (a; a and z; st) to be ~ 1 or held as well, else they are
#   coefficients on their own scale as below.
# - a factor's levels (a column name, or ~ 0 + f): one value of the
#   parameter per level, named <parameter>.<level> (v, a, eta, st, Ter
#   where st is a value, and the contaminant share).
# - any other formula: its coefficients, named <parameter>.<column of the
#   model matrix>, on the predictor's scale (bayes_dpar_scales): v's in
#   units of s (v = s mu), a's and eta's on the log scale of velkor's units
#   (the constant's coefficients plus log(s)), st's and Ter's on the log
#   scale of seconds (Ter's of Ter - st/2), z's, sz's and the contaminant
#   share's on their logit scales.

# The parameter whose predictor a brms coefficient name (without "b_",
# "sd_<group>__" and the like) belongs to, and the coefficient's own name:
# list(par, coef).
bayes_coef_owner <- function(b) {
  for (p in setdiff(names(bayes_dpars), "v")) {
    d <- bayes_dpars[[p]]
    if (startsWith(b, paste0(d, "_")))
      return(list(par = p, coef = substring(b, nchar(d) + 2L)))
  }
  list(par = "v", coef = b)
}

# A brms coefficient's name as velkor reports it: the parameter for an
# intercept, <parameter>.<coefficient> otherwise.
bayes_coef_label <- function(b) {
  o <- bayes_coef_owner(b)
  if (o$coef == "Intercept") o$par else paste(o$par, o$coef, sep = ".")
}

# The brms names of the population-level coefficients of parameter p's
# predictor (without "b_"), in the order of its model matrix.
bayes_brms_coefs <- function(names, p) {
  b <- sub("^b_", "", grep("^b_", names, value = TRUE))
  b[vapply(b, function(u) bayes_coef_owner(u)$par == p, NA)]
}

# The coefficients reported for each free parameter of fit object: a list
# by parameter of kind ("natural", "levels" or "linear"), the brms names
# of its coefficients (brms), the names reported (names), their scale and
# the shift added to the linear predictor's coefficients (log(s) on a
# constant of a's and eta's).
bayes_layout <- function(object) {
  fit <- object$brmsfit
  all <- names(fit$fit)
  lay <- list()
  for (p in setdiff(names(bayes_dpars), names(object$held))) {
    brms <- bayes_brms_coefs(all, p)
    f <- formula_nobars(if (is.null(object$depends[[p]])) ~ 1
                      else object$depends[[p]])
    X <- stats::model.matrix(f, stats::model.frame(f, fit$data))
    if (ncol(X) != length(brms))
      stop(sprintf("the coefficients of '%s' in brms's fit do not match its formula.",
                   p), call. = FALSE)
    intercept <- identical(colnames(X), "(Intercept)")
    col <- attr(object$depends[[p]], "ddm_cell")
    levels <- !intercept && ncol(X) > 0L && is_indicator(X) &&
      p %in% c("v", "a", "eta", "st", "Ter", "contaminant")
    kind <- if (intercept) "natural" else if (levels) "levels" else "linear"
    nm <- if (intercept) p
          else if (levels && !is.null(col))
            paste(p, substring(colnames(X), nchar(col) + 1L), sep = ".")
          else paste(p, colnames(X), sep = ".")
    shift <- numeric(ncol(X))
    if (kind == "linear" && p %in% c("a", "eta")) {
      one <- qr.coef(qr(X), rep(1, nrow(X)))
      if (!anyNA(one) && max(abs(X %*% one - 1)) < 1e-8)
        shift <- log(object$s) * one
    }
    lay[[p]] <- list(kind = kind, brms = brms, names = nm, shift = shift)
  }
  # z, sz and Ter are values only where the parameters of their maps are.
  plain <- function(q) q %in% names(object$held) ||
    identical(lay[[q]]$kind, "natural")
  needs <- list(z = "a", sz = c("a", "z"), Ter = "st")
  for (p in intersect(names(needs), names(lay)))
    if (lay[[p]]$kind != "linear" && !all(vapply(needs[[p]], plain, NA)))
      lay[[p]] <- utils::modifyList(lay[[p]], list(
        kind = "linear",
        names = if (lay[[p]]$kind == "natural") paste0(p, ".(Intercept)")
                else lay[[p]]$names))
  lay
}

bayes_scale <- function(p, kind) {
  if (kind != "linear" || p == "v") return("natural")
  switch(p, a = , eta = , st = "log", Ter = "log of Ter - st/2",
         z = "logit of z/a", sz = "logit of sz/limit",
         contaminant = "logit of share in bounds")
}

# The reported coefficients at each draw: a matrix draws x coefficients,
# from get(name), the draws of the brms coefficient name (a vector).
bayes_coef_draws <- function(object, lay, get) {
  n <- length(get(lay[[1L]]$brms[1L]))
  x <- lapply(stats::setNames(nm = bayes_dpars), function(d) rep(0, n))
  for (p in names(object$held))
    if (!is.na(object$held[[p]])) x[[bayes_dpars[[p]]]][] <- object$held[[p]]
  for (p in names(lay))
    if (lay[[p]]$kind == "natural") x[[bayes_dpars[[p]]]] <- get(lay[[p]]$brms)
  nat <- bayes_natural(x, object$s, object$zero, object$cb)
  cb <- object$cb
  out <- list()
  for (p in names(lay)) {
    L <- lay[[p]]
    if (L$kind == "natural") {
      out[[p]] <- nat[[p]]
      next
    }
    for (k in seq_along(L$brms)) {
      b <- get(L$brms[k])
      out[[L$names[k]]] <- if (L$kind == "levels") switch(p,
          v = object$s * b, a = , eta = object$s * exp(b), st = exp(b),
          Ter = nat$st / 2 + exp(b),
          contaminant = cb[1L] + (cb[2L] - cb[1L]) * stats::plogis(b))
        else if (p == "v") object$s * b else b + L$shift[k]
    }
  }
  do.call(cbind, out)
}

# The draws of the sampler's parameter names pars: an array iterations x
# chains x parameters (warmup left out).
bayes_draw_array <- function(object, pars)
  rstan::extract(object$brmsfit$fit, pars = pars, permuted = FALSE)

# Posterior mean, sd, quantile interval, Rhat, bulk and tail ESS of each
# column of draws (a matrix iterations*chains x quantities, chains in
# blocks of iter rows).
bayes_table <- function(draws, chains, level = 0.95) {
  a <- (1 - level) / 2
  iter <- nrow(draws) / chains
  rows <- lapply(seq_len(ncol(draws)), function(k) {
    u <- draws[, k]
    m <- matrix(u, iter, chains)
    c(mean(u), stats::sd(u), stats::quantile(u, c(a, 1 - a), names = FALSE),
      posterior::rhat(m), posterior::ess_bulk(m), posterior::ess_tail(m))
  })
  out <- as.data.frame(do.call(rbind, rows))
  names(out) <- c("Estimate", "Est.Error", sprintf("l-%g%% CI", 100 * level),
                  sprintf("u-%g%% CI", 100 * level), "Rhat", "Bulk_ESS",
                  "Tail_ESS")
  rownames(out) <- colnames(draws)
  out
}

# The draws of the population-level coefficients: iterations*chains x
# coefficients.
bayes_population_draws <- function(object, lay = bayes_layout(object)) {
  pars <- paste0("b_", unlist(lapply(lay, `[[`, "brms")))
  A <- bayes_draw_array(object, pars)
  get <- function(b) as.vector(A[, , paste0("b_", b)])
  bayes_coef_draws(object, lay, get)
}

coef.ddm_bayes <- function(object, ...)
  colMeans(bayes_population_draws(object))

vcov.ddm_bayes <- function(object, ...)
  stats::cov(bayes_population_draws(object))

confint.ddm_bayes <- function(object, parm, level = 0.95, ...) {
  check_number(level, "level", 0, 1, lower_open = TRUE, upper_open = TRUE)
  D <- bayes_population_draws(object)
  if (!missing(parm)) D <- D[, parm, drop = FALSE]
  a <- (1 - level) / 2
  out <- t(apply(D, 2L, stats::quantile, c(a, 1 - a), names = FALSE))
  colnames(out) <- paste(format(100 * c(a, 1 - a), trim = TRUE), "%")
  out
}

nobs.ddm_bayes <- function(object, ...) object$nobs

# The group-level standard deviations (class "sd") or correlations
# ("cor"): their draws, the standard deviations on the predictors' scales
# (v's in units of s), named <group>: sd(<parameter>) for an intercept's,
# <group>: sd(<parameter>.<column>) for a slope's, and <group>: cor(<one>,
# <other>). NULL where the fit has none.
bayes_group_draws <- function(object, class = c("sd", "cor")) {
  class <- match.arg(class)
  all <- names(object$brmsfit$fit)
  nms <- grep(sprintf("^%s_", class), all, value = TRUE)
  if (!length(nms)) return(NULL)
  A <- bayes_draw_array(object, nms)
  labels <- vapply(nms, bayes_group_label, "")
  D <- vapply(nms, function(nm) {
    u <- as.vector(A[, , nm])
    if (class == "sd" && bayes_coef_owner(sub("^sd_.*?__", "", nm))$par == "v")
      object$s * u else u
  }, numeric(dim(A)[1L] * dim(A)[2L]))
  D <- matrix(D, ncol = length(nms))
  colnames(D) <- labels
  D
}

# A group-level standard deviation's or correlation's brms name
# (sd_<group>__<coef>, cor_<group>__<coef>__<coef>) as velkor reports it:
# <group>: sd(<parameter>), <group>: cor(<one>, <other>).
bayes_group_label <- function(nm) {
  g <- sub("^(sd|cor)_(.*?)__.*$", "\\2", nm)
  rest <- sub("^(sd|cor)_.*?__", "", nm)
  if (startsWith(nm, "sd_")) return(sprintf("%s: sd(%s)", g,
                                            bayes_coef_label(rest)))
  two <- strsplit(rest, "__", fixed = TRUE)[[1L]]
  sprintf("%s: cor(%s, %s)", g, bayes_coef_label(two[1L]),
          bayes_coef_label(two[2L]))
}

# What a sampled quantity of brms's fit is, for messages: its name with a
# description in velkor's terms.
bayes_quantity_label <- function(nm) {
  # r_<group>[<level>,<coef>] for v's, r_<group>__<dpar>[...] for others'.
  m <- regmatches(nm, regexec("^r_([^[]*)\\[(.*),(.*)\\]$", nm))[[1L]]
  what <- if (length(m)) {
    gd <- strsplit(m[2L], "__", fixed = TRUE)[[1L]]
    b <- if (length(gd) > 1L) paste(gd[2L], m[4L], sep = "_") else m[4L]
    sprintf("the effect on %s of %s %s", bayes_coef_label(b), gd[1L], m[3L])
  } else if (startsWith(nm, "b_")) {
    sprintf("the population's %s", bayes_coef_label(sub("^b_", "", nm)))
  } else if (startsWith(nm, "sd_") || startsWith(nm, "cor_")) {
    bayes_group_label(nm)
  } else if (grepl("^z_[0-9]+\\[", nm)) "a standardised group-level effect"
  else if (grepl("^L_[0-9]+\\[", nm)) "a Cholesky factor of the correlations"
  else if (nm == "lp__") "the log posterior density"
  else if (nm == "lprior") "the log prior density"
  else ""
  if (nzchar(what)) sprintf("%s (%s)", nm, what) else nm
}

# Rhat, bulk and tail ESS of every quantity the sampler stored
# (population and group-level coefficients, participants' effects, their
# standardised forms, correlations and their Cholesky factors, lp__),
# leaving out those constant over the draws (a Cholesky factor's fixed
# entries): a data frame with a row per quantity.
bayes_convergence <- function(object) {
  A <- rstan::extract(object$brmsfit$fit, permuted = FALSE)
  keep <- apply(A, 3L, function(u) diff(range(u)) > 0)
  A <- A[, , keep, drop = FALSE]
  rows <- lapply(seq_len(dim(A)[3L]), function(k) {
    m <- matrix(A[, , k], dim(A)[1L])
    c(posterior::rhat(m), posterior::ess_bulk(m), posterior::ess_tail(m))
  })
  out <- as.data.frame(do.call(rbind, rows))
  names(out) <- c("Rhat", "Bulk_ESS", "Tail_ESS")
  rownames(out) <- dimnames(A)[[3L]]
  out
}

# What speaks against convergence in tab (bayes_convergence's table of all
# quantities), with div divergent transitions: Rhat above 1.01 (or not
# computed), an effective sample size below 400, any divergence; the
# worst quantity named.
bayes_problems <- function(tab, div) {
  rh <- tab$Rhat
  ess <- pmin(tab$Bulk_ESS, tab$Tail_ESS)
  name <- function(k) bayes_quantity_label(rownames(tab)[k])
  count <- function(n) sprintf("%d quantit%s", n, if (n == 1L) "y" else "ies")
  c(if (anyNA(rh))
      sprintf("Rhat not computed for %s", name(which(is.na(rh))[1L]))
    else if (any(rh > 1.01))
      sprintf("Rhat above 1.01 for %s (largest %.3f, %s)",
              count(sum(rh > 1.01)), max(rh), name(which.max(rh))),
    if (any(ess < 400, na.rm = TRUE))
      sprintf("effective sample sizes below 400 for %s (smallest %.0f, %s)",
              count(sum(ess < 400, na.rm = TRUE)), min(ess, na.rm = TRUE),
              name(which.min(ess))),
    if (div > 0) sprintf("%d divergent transition%s after warmup", div,
                         if (div == 1L) "" else "s"))
}

summary.ddm_bayes <- function(object, level = 0.95, ...) {
  lay <- bayes_layout(object)
  pop <- bayes_table(bayes_population_draws(object, lay), object$chains,
                     level)
  pop$scale <- unlist(lapply(names(lay), function(p)
    rep(bayes_scale(p, lay[[p]]$kind), length(lay[[p]]$names))))
  G <- bayes_group_draws(object, "sd")
  grp <- if (!is.null(G)) bayes_table(G, object$chains, level)
  C <- bayes_group_draws(object, "cor")
  cor <- if (!is.null(C)) bayes_table(C, object$chains, level)
  sf <- object$brmsfit$fit
  div <- sum(rstan::get_divergent_iterations(sf))
  tree <- sum(rstan::get_max_treedepth_iterations(sf))
  conv <- bayes_convergence(object)
  bad <- bayes_problems(conv, div)
  if (length(bad))
    warning(sprintf("the sampler may not have converged: %s; run longer chains (iter), raise control = list(adapt_delta = ...) or reconsider the model.",
                    paste(bad, collapse = "; ")), call. = FALSE)
  structure(list(call = object$call, coefficients = pop, group = grp,
                 correlations = cor, convergence = conv,
                 divergent = div, treedepth = tree, chains = object$chains,
                 iter = object$iter, warmup = object$warmup,
                 nobs = object$nobs, s = object$s, groups = object$groups,
                 contaminant = object$cb,
                 seconds = c(compile = object$compile_seconds,
                             sample = object$sample_seconds),
                 problems = bad),
            class = "summary.ddm_bayes")
}

print.summary.ddm_bayes <- function(x, digits = max(3L, getOption("digits") - 3L),
                                    ...) {
  cat("Diffusion model fit by Bayesian estimation (brms and Stan)\n")
  if (!is.null(x$call)) {
    cat("\nCall:\n")
    print(x$call)
  }
  show <- function(tab) {
    num <- tab[setdiff(names(tab), "scale")]
    out <- format(signif(num[1:4], digits))
    out$Rhat <- formatC(num$Rhat, format = "f", digits = 3)
    out$Bulk_ESS <- formatC(num$Bulk_ESS, format = "d", big.mark = "")
    out$Tail_ESS <- formatC(num$Tail_ESS, format = "d", big.mark = "")
    if (!is.null(tab$scale)) {
      sc <- ifelse(tab$scale == "natural", "", tab$scale)
      if (any(nzchar(sc))) out$scale <- sc
    }
    print(out, quote = FALSE, right = TRUE)
  }
  cat(sprintf("\nPopulation-level parameters (s = %g; posterior means, sds, %s intervals):\n",
              x$s, sub(" CI$", "", sub("l-", "", names(x$coefficients)[3L]))))
  show(x$coefficients)
  if (!is.null(x$group)) {
    cat("\nGroup-level standard deviations (on the predictors' scales, v's in units of s):\n")
    show(x$group)
  }
  if (!is.null(x$correlations)) {
    cat("\nGroup-level correlations (of the predictors):\n")
    show(x$correlations)
  }
  if (!is.null(x$contaminant) && x$contaminant[2L] > 0)
    cat(sprintf("\nContaminant share: %s\n",
                if (x$contaminant[1L] == x$contaminant[2L])
                  sprintf("held at %g", x$contaminant[1L])
                else sprintf("free in [%g, %g]", x$contaminant[1L],
                             x$contaminant[2L])))
  cat(sprintf("\nNumber of trials: %d  chains: %d  iterations: %d (warmup %d)\n",
              x$nobs, x$chains, x$iter, x$warmup))
  cat(sprintf("Divergent transitions: %d  at the maximum tree depth: %d\n",
              x$divergent, x$treedepth))
  cat(sprintf("Compile: %.1f s  sampling: %.1f s\n", x$seconds[["compile"]],
              x$seconds[["sample"]]))
  cat(sprintf("Convergence (%d sampled quantities, participants' effects and lp__ included): %s\n",
              nrow(x$convergence),
              if (length(x$problems)) paste0("doubtful (",
                paste(x$problems, collapse = "; "), ")")
              else "Rhat <= 1.01, ESS >= 400, no divergences"))
  invisible(x)
}

print.ddm_bayes <- function(x, ...) {
  print(summary(x), ...)
  invisible(x)
}

# Participants' estimates. The generic is velkor's and nlme's (which brms
# attaches): other objects go on to nlme's, so that ranef of a brmsfit
# works whichever package was attached last.
ranef <- function(object, ...) UseMethod("ranef")

ranef.default <- function(object, ...) {
  if (!requireNamespace("nlme", quietly = TRUE))
    stop(sprintf("no ranef method for an object of class \"%s\".",
                 class(object)[1L]), call. = FALSE)
  nlme::ranef(object, ...)
}

# Per level of each grouping variable (the first where group is NULL): the
# coefficients as coef reports them, with the level's group-level effects
# added (brms's coef), summarised by stat over the draws ("mean", "sd",
# or a quantile such as "2.5%"). A data frame, one row per level.
ranef.ddm_bayes <- function(object, group = NULL, stat = "mean", ...) {
  fit <- object$brmsfit
  if (!NROW(fit$ranef)) stop("the fit has no group terms.", call. = FALSE)
  co <- stats::coef(fit, summary = FALSE)
  if (is.null(group)) group <- names(co)[1L]
  if (!is.character(group) || length(group) != 1L || !group %in% names(co))
    stop(sprintf("'group' must be one of %s.",
                 paste0("\"", names(co), "\"", collapse = ", ")), call. = FALSE)
  q <- if (grepl("%$", stat)) as.numeric(sub("%$", "", stat)) / 100
  if (!stat %in% c("mean", "sd") && (is.null(q) || is.na(q) || q < 0 || q > 1))
    stop("'stat' must be \"mean\", \"sd\" or a quantile such as \"2.5%\".",
         call. = FALSE)
  f <- switch(stat, mean = mean, sd = stats::sd,
              function(u) stats::quantile(u, q, names = FALSE))
  A <- co[[group]]
  lay <- bayes_layout(object)
  levs <- dimnames(A)[[2L]]
  rows <- lapply(levs, function(j) {
    get <- function(b) A[, j, b]
    apply(bayes_coef_draws(object, lay, get), 2L, f)
  })
  out <- data.frame(levs, do.call(rbind, rows), check.names = FALSE)
  names(out)[1L] <- group
  rownames(out) <- NULL
  out
}
