# The designs of a fit's parameters: what an entry of 'depends' (condition
# columns or a one-sided formula) and 'links' make of a parameter, its
# design matrix from R's model.matrix, and the same design on new data.

ddm_link_pars <- c("a", "Ter", "eta", "sz", "st")

# Whether formula f has a group term such as (1 | id).
has_group_term <- function(f) "|" %in% all.names(f)

# The group terms of formula f, (x | id), (x || id), (1 | p | id): the
# bar expressions inside their parentheses.
group_terms <- function(f) {
  walk <- function(e) {
    if (!is.call(e)) return(list())
    if (identical(e[[1L]], as.name("(")) &&
        any(c("|", "||") %in% all.names(e)))
      return(list(e[[2L]]))
    out <- list()
    for (k in seq_along(e)[-1L]) out <- c(out, walk(e[[k]]))
    out
  }
  walk(f[[length(f)]])
}

# The population-level part of formula f: its group terms, (... | g),
# removed; ~ 1 where nothing else is left.
formula_nobars <- function(f) {
  strip <- function(e) {
    if (is.call(e) && identical(e[[1L]], as.name("+"))) {
      if (length(e) == 2L) return(strip(e[[2L]]))
      l <- strip(e[[2L]])
      r <- strip(e[[3L]])
      if (is.null(l)) return(r)
      if (is.null(r)) return(l)
      e[[2L]] <- l
      e[[3L]] <- r
      return(e)
    }
    if (is.call(e) && identical(e[[1L]], as.name("(")) &&
        any(c("|", "||") %in% all.names(e))) return(NULL)
    e
  }
  rhs <- strip(f[[length(f)]])
  if (is.null(rhs)) rhs <- 1
  stats::as.formula(call("~", rhs), env = environment(f))
}

# The grouping variables of formula f's group terms: those right of the
# last bar of each (1 | id), (x || id), (1 | p | id).
formula_groups <- function(f)
  unique(as.character(unlist(lapply(group_terms(f), function(bar)
    all.vars(bar[[3L]])))))

# The columns of data that formula f uses: all its variables, but of a
# group term (x | p | id) only those left of its first bar and right of
# its last (p labels the term's correlations).
formula_columns <- function(f) {
  if (!has_group_term(f)) return(all.vars(f))
  left <- unlist(lapply(group_terms(f), function(bar) {
    while (is.call(bar[[2L]]) && deparse(bar[[2L]][[1L]]) %in% c("|", "||"))
      bar <- bar[[2L]]
    all.vars(bar[[2L]])
  }))
  unique(c(all.vars(formula_nobars(f)), left, formula_groups(f)))
}

# The variables that the entries of depends name: their columns, or the
# variables of their formulas.
depends_columns <- function(depends)
  unique(unlist(lapply(depends, function(d)
    if (inherits(d, "formula")) formula_columns(d) else d)))

# The variables of depends that are covariates (numbers, not condition
# levels) in data.
depends_covariates <- function(data, depends) {
  vars <- depends_columns(depends[vapply(depends, inherits, TRUE, "formula")])
  vars[vapply(vars, function(v) is.numeric(data[[v]]), TRUE)]
}

# The checks of depends and links against data and fixed, before any fit.
check_depends <- function(data, depends, links, fixed, method,
                          pars = ddm_par_names) {
  if (identical(pars, ddm_par_names))
    check_par_list(depends, "depends",
                   ", each with condition columns or a one-sided formula")
  for (p in names(depends)) {
    d <- depends[[p]]
    if (inherits(d, "formula")) {
      if (length(d) != 2L)
        stop(sprintf("the formula of '%s' in 'depends' must be one-sided (~ x, not y ~ x).", p),
             call. = FALSE)
      if (has_group_term(d) && method != "bayes")
        stop(sprintf("the formula of '%s' has a group term (%s): parameters that vary by participant need the hierarchical method, method = \"bayes\"; \"ml\" and \"g2\" fit population values only (or fit each participant with 'by').",
                     p, deparse(d)), call. = FALSE)
      cols <- formula_columns(d)
    } else if (is.character(d) && length(d) && !anyNA(d)) {
      cols <- d
    } else {
      stop(sprintf("'depends' entry of '%s' must be condition columns or a one-sided formula.", p),
           call. = FALSE)
    }
    for (cc in cols)
      if (!cc %in% names(data))
        stop(sprintf("'depends' names a column '%s' that 'data' does not have.", cc),
             call. = FALSE)
  }
  if (method == "g2") {
    cov <- depends_covariates(data, depends)
    if (length(cov))
      stop(sprintf("method = \"g2\" bins the times of each cell of the conditions and cannot take the continuous covariate%s %s: use method = \"ml\".",
                   if (length(cov) > 1L) "s" else "",
                   paste0("'", cov, "'", collapse = ", ")), call. = FALSE)
  }
  if (!is.list(links) || (length(links) && is.null(names(links))))
    stop("'links' must be a named list of parameters and links (\"identity\" or \"log\").",
         call. = FALSE)
  for (p in names(links)) {
    l <- links[[p]]
    if (!p %in% ddm_par_names || !is.character(l) || length(l) != 1L ||
        !l %in% c("identity", "log"))
      stop("'links' must name parameters and give each \"identity\" or \"log\".",
           call. = FALSE)
    if (l == "log" && !p %in% ddm_link_pars)
      stop(sprintf("a log link applies to %s only, not to '%s'.",
                   paste(ddm_link_pars, collapse = ", "), p), call. = FALSE)
    if (!inherits(depends[[p]], "formula"))
      stop(sprintf("'links' gives '%s' a link, but 'depends' gives it no formula.", p),
           call. = FALSE)
  }
  invisible(NULL)
}

# The design of parameter p from formula f on data: the model frame's
# terms (with the calls that predict needs, as for poly), the levels of
# its factors, its contrasts and the model matrix X, of full rank. The
# formula's variables are checked for NA before.
formula_design <- function(p, f, data) {
  mf <- stats::model.frame(f, data, na.action = stats::na.fail,
                           drop.unused.levels = TRUE)
  tt <- attr(mf, "terms")
  X <- stats::model.matrix(tt, mf)
  if (!ncol(X))
    stop(sprintf("the formula of '%s' has no terms (not even an intercept).", p),
         call. = FALSE)
  if (!all(is.finite(X)))
    stop(sprintf("the design of '%s' holds values that are not finite.", p),
         call. = FALSE)
  q <- qr(X)
  if (q$rank < ncol(X)) {
    alias <- colnames(X)[q$pivot[(q$rank + 1L):ncol(X)]]
    stop(sprintf("the design of '%s' is rank deficient: its columns %s are aliased with the others (a combination of conditions without trials, or a covariate that is a sum of others).",
                 p, paste(alias, collapse = ", ")), call. = FALSE)
  }
  list(terms = tt, xlevels = stats::.getXlevels(tt, mf),
       contrasts = attr(X, "contrasts"), X = X)
}

# Whether the model matrix X is that of levels: every row one 1, the rest
# 0 (as for ~ 0 + condition).
is_indicator <- function(X)
  all(X == 0 | X == 1) && all(rowSums(X) == 1) && all(colSums(X) > 0)

# The layout of parameter p with formula f: a design of levels where the
# model matrix is one (~ 0 + condition: the parameter as for a condition
# column, with the transformations of levels, its levels the matrix's
# columns), none for ~ 1, else a linear predictor with its link.
formula_layout <- function(p, f, data, link) {
  D <- formula_design(p, f, data)
  X <- D$X
  nm <- paste(p, colnames(X), sep = ".")
  keep <- D[c("terms", "xlevels", "contrasts")]
  if (link == "identity" && is_indicator(X)) {
    if (ncol(X) == 1L)
      return(list(free = TRUE, levels = "", index = rep(1L, nrow(X)),
                  names = p))
    return(c(list(free = TRUE, levels = colnames(X),
                  index = max.col(X, ties.method = "first"), names = nm),
             keep))
  }
  # A log link on a parameter in units of s needs a constant among the
  # columns: the fit in other units of s adds log(s / 0.1) to it.
  if (link == "log" && p %in% ddm_s_scaled) {
    one <- qr.coef(qr(X), rep(1, nrow(X)))
    if (anyNA(one) || max(abs(X %*% one - 1)) > 1e-8)
      stop(sprintf("a log link on '%s' needs a design with a constant (an intercept, or all levels of a factor).", p),
           call. = FALSE)
    keep$one <- stats::setNames(as.vector(one), nm)
  }
  cmax <- apply(abs(X), 2L, max)
  c(list(free = TRUE, linear = TRUE, link = link, X = X, levels = colnames(X),
         names = nm, cmax = cmax), keep)
}

is_linear <- function(L) isTRUE(L$linear)

# The per-trial values of linear layout L at coefficients beta.
linear_value <- function(L, beta, X = L$X) {
  eta <- as.vector(X %*% beta)
  if (L$link == "log") exp(eta) else eta
}

# The coefficients beta of linear layout L from its coordinates th: beta
# = th s / cmax (identity), th / cmax (log), so that a unit step of a
# coordinate moves the parameter by about s (or by a factor e) where its
# column is largest.
linear_beta <- function(L, th, s, cols = seq_along(L$names))
  if (L$link == "log") th / L$cmax[cols] else th * s / L$cmax[cols]

linear_coord <- function(L, beta, s)
  if (L$link == "log") beta * L$cmax else beta * L$cmax / s

# The start of linear layout L from x, one start value of its parameter
# for all trials: the coefficients closest to it, slopes 0 where the
# design has a constant.
linear_start <- function(L, x) {
  y <- if (L$link == "log") log(x) else x
  b <- qr.coef(qr(L$X), rep(y, nrow(L$X)))
  b[is.na(b)] <- 0
  as.vector(b)
}

# The parameter of each coefficient nm for the rules of bounds: its name
# for a coefficient of levels, "" for one of a linear predictor.
bound_base <- function(nm, lay) {
  b <- sub("\\..*", "", nm)
  lin <- unlist(lapply(names(lay), function(p)
    if (is_linear(lay[[p]])) lay[[p]]$names))
  b[nm %in% lin] <- ""
  b
}

# The scale of each coefficient nm: unit of its parameter, divided by its
# column's largest value for a linear predictor (a slope's unit).
coef_scale <- function(nm, lay, unit) {
  out <- unname(unit[sub("\\..*", "", nm)])
  for (p in names(lay)) {
    L <- lay[[p]]
    if (!is_linear(L)) next
    j <- match(nm, L$names)
    k <- !is.na(j)
    out[k] <- (if (L$link == "log") 1 else out[k]) / L$cmax[j[k]]
  }
  out
}

# Layout lay on new data: the trials' levels (index) and model matrices
# (X) from newdata's columns, the fit's levels and contrasts kept.
layout_newdata <- function(lay, depends, newdata) {
  for (p in names(lay)) {
    L <- lay[[p]]
    if (!isTRUE(L$free) || length(L$levels) == 1L && !is_linear(L)) {
      if (!is.null(L$index)) L$index <- rep(1L, nrow(newdata))
      lay[[p]] <- L
      next
    }
    if (!is.null(L$terms)) {
      tt <- stats::delete.response(L$terms)
      mf <- stats::model.frame(tt, newdata, na.action = stats::na.fail,
                               xlev = L$xlevels)
      X <- stats::model.matrix(tt, mf, contrasts.arg = L$contrasts)
      if (is_linear(L)) L$X <- X
      else L$index <- max.col(X, ties.method = "first")
    } else {
      cols <- depends[[p]]
      for (cc in cols)
        if (!cc %in% names(newdata))
          stop(sprintf("'newdata' has no column '%s'.", cc), call. = FALSE)
      lev <- do.call(paste, c(lapply(cols, function(cc)
        as.character(newdata[[cc]])), sep = "."))
      L$index <- match(lev, L$levels)
      if (anyNA(L$index))
        stop(sprintf("'newdata' has levels of %s that the fit of '%s' did not see: %s.",
                     paste0("'", cols, "'", collapse = " x "), p,
                     paste(unique(lev[is.na(L$index)]), collapse = ", ")),
             call. = FALSE)
    }
    lay[[p]] <- L
  }
  lay
}

# How each parameter of layout lay is modelled, for print and summary:
# "by <columns>", the formula and its link, or nothing for one value.
design_lines <- function(lay, depends) {
  out <- character(0)
  for (p in names(lay)) {
    d <- depends[[p]]
    if (is.null(d) || !isTRUE(lay[[p]]$free)) next
    out[[p]] <- if (inherits(d, "formula"))
      sprintf("%s ~ %s (%s)", p, paste(deparse(d[[2]]), collapse = " "),
              if (is_linear(lay[[p]])) paste(lay[[p]]$link, "link")
              else "a value per level")
    else sprintf("%s by %s (a value per level)", p, paste(d, collapse = " x "))
  }
  out
}
